// A FUSE file system that takes a statfs request and never answers it, as a dead network mount
// does: it speaks the kernel's protocol on /dev/fuse itself. It mounts an empty root directory
// ("hangfs", type "fuse.hangfs") on each mount point it is given, prints "ready" and serves them
// until it is killed; its death aborts the connections, which ends every request still waiting.
// Root only. usage: hanging_fuse MOUNTPOINT...
#include <errno.h>
#include <fcntl.h>
#include <linux/fuse.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {

void reply(int fd, const fuse_in_header& in, int error, const void* body, size_t size) {
    fuse_out_header out{};
    out.len = static_cast<uint32_t>(sizeof out + size);
    out.error = error;
    out.unique = in.unique;
    char buf[sizeof out + 256];
    memcpy(buf, &out, sizeof out);
    if (size) memcpy(buf + sizeof out, body, size);
    if (write(fd, buf, out.len) < 0 && errno != ENOENT) perror("hanging_fuse: write");
}

void root_attr(fuse_attr* a) {
    memset(a, 0, sizeof *a);
    a->ino = FUSE_ROOT_ID;
    a->mode = S_IFDIR | 0755;
    a->nlink = 2;
    a->blksize = 4096;
}

// Answers one request, but never FUSE_STATFS (nor those that take no answer). False when the
// connection is gone.
bool serve(int fd) {
    static char buf[256 * 1024];  // above max_write and its headers, as the kernel asks
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) return errno == EINTR || errno == ENOENT || errno == EAGAIN;
    if (n < static_cast<ssize_t>(sizeof(fuse_in_header))) return false;
    fuse_in_header in;
    memcpy(&in, buf, sizeof in);
    switch (in.opcode) {
        case FUSE_INIT: {
            fuse_init_out out{};
            out.major = FUSE_KERNEL_VERSION;
            out.minor = FUSE_KERNEL_MINOR_VERSION;
            out.max_readahead = 65536;
            out.max_background = 16;
            out.congestion_threshold = 12;
            out.max_write = 65536;
            out.time_gran = 1;
            reply(fd, in, 0, &out, sizeof out);
            break;
        }
        case FUSE_GETATTR: {
            fuse_attr_out out{};
            root_attr(&out.attr);
            reply(fd, in, 0, &out, sizeof out);
            break;
        }
        case FUSE_STATFS:  // the dead server
        case FUSE_FORGET:
        case FUSE_BATCH_FORGET:
        case FUSE_INTERRUPT:
            break;
        case FUSE_LOOKUP:
            reply(fd, in, -ENOENT, nullptr, 0);
            break;
        case FUSE_DESTROY:
            reply(fd, in, 0, nullptr, 0);
            return false;
        default:
            reply(fd, in, -ENOSYS, nullptr, 0);
            break;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: hanging_fuse MOUNTPOINT...\n");
        return 2;
    }
    std::vector<pollfd> fds;
    for (int i = 1; i < argc; i++) {
        const int fd = open("/dev/fuse", O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            perror("hanging_fuse: /dev/fuse");
            return 1;
        }
        char options[128];
        snprintf(options, sizeof options, "fd=%d,rootmode=40000,user_id=0,group_id=0,allow_other", fd);
        if (mount("hangfs", argv[i], "fuse.hangfs", MS_NOSUID | MS_NODEV, options) != 0) {
            perror("hanging_fuse: mount");
            return 1;
        }
        fds.push_back(pollfd{fd, POLLIN, 0});
    }
    printf("ready\n");
    fflush(stdout);
    for (;;) {
        if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) return 1;
        for (pollfd& p : fds) {
            if (p.fd >= 0 && (p.revents & (POLLIN | POLLERR | POLLHUP)) && !serve(p.fd)) {
                close(p.fd);
                p.fd = -1;
            }
        }
    }
}
