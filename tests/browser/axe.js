'use strict';
// axe-core (pinned by the lockfile) run inside a page or a frame of the browser tests.
const AXE_SOURCE = require.resolve('axe-core/axe.min.js');

// The rules that the dashboard and the host page once broke and must keep passing, whatever
// their impact; target-size is off in axe's defaults and is turned on here.
const KEPT_RULES = ['color-contrast', 'landmark-one-main', 'region', 'page-has-heading-one', 'svg-img-alt',
  'role-img-alt', 'target-size'];

// Violations in `target` (a page or a frame), each as { id, impact, nodes: ['selector: summary'] }.
// Frames are left out: a framed document is checked by a run of its own.
async function axeViolations(target) {
  await target.addScriptTag({ path: AXE_SOURCE });
  const result = await target.evaluate(() => window.axe.run(document, {
    iframes: false, resultTypes: ['violations'], rules: { 'target-size': { enabled: true } },
  }));
  return result.violations.map((v) => ({
    id: v.id, impact: v.impact, nodes: v.nodes.map((n) => n.target.join(' ') + ': ' + n.failureSummary),
  }));
}

// What no page may have: any serious or critical violation, and any violation of a kept rule.
async function barriers(target) {
  return (await axeViolations(target))
    .filter((v) => v.impact === 'serious' || v.impact === 'critical' || KEPT_RULES.includes(v.id));
}

module.exports = { axeViolations, barriers };
