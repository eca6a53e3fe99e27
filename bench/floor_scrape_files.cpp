// The floor of a default scrape: a CGI program that opens and reads every file named in the list
// file given as FLOOR_LIST (one path a line; the files the scrape opened, as strace saw them),
// then answers an empty body. What it cannot read it passes over. It does the least work that
// reading them takes: a folder is opened once for the files of it that follow one another (an
// interface's twenty files), and each file takes the fewest reads, since the kernel's files give
// all they have to one read that has room for it, so a read that does not fill the buffer was the
// last.
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static char list[1 << 20];
static char text[1 << 16];

int main() {
    const char* path = getenv("FLOOR_LIST");
    const int fd = path ? open(path, O_RDONLY | O_CLOEXEC) : -1;
    long n = 0;
    if (fd >= 0) {
        for (long got; n < static_cast<long>(sizeof list) - 1 && (got = read(fd, list + n, sizeof list - 1 - n)) > 0;) {
            n += got;
        }
        close(fd);
    }
    list[n] = '\0';
    const char* folder = "";  // the folder open now, as its line holds it
    int folder_fd = -1;
    for (char* line = list; *line;) {
        char* end = strchr(line, '\n');
        if (end) *end = '\0';
        char* slash = strrchr(line, '/');
        if (slash && slash > line) {
            *slash = '\0';
            if (strcmp(line, folder) != 0) {
                if (folder_fd >= 0) close(folder_fd);
                folder_fd = open(line, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                folder = line;
            }
            const int f = folder_fd >= 0 ? openat(folder_fd, slash + 1, O_RDONLY | O_CLOEXEC | O_NOCTTY) : -1;
            if (f >= 0) {
                while (read(f, text, sizeof text) == static_cast<long>(sizeof text)) {
                }
                close(f);
            }
        }
        if (!end) break;
        line = end + 1;
    }
    if (folder_fd >= 0) close(folder_fd);
    static const char answer[] = "Content-Type: text/plain\r\n\r\n";
    return write(1, answer, sizeof answer - 1) < 0;
}
