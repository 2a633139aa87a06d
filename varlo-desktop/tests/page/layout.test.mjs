// The window at its initial and at its minimum size: every view fits without the window
// scrolling, no header row clips its text, and the header's tabs and pills do not overlap.
// Screenshots are left in the artefacts folder for a person to look at.

import assert from 'node:assert/strict';
import { pageTest } from './harness.mjs';
import { STATUS } from './fixtures.mjs';

const SIZES = [
  { name: 'initial', width: 1180, height: 760 },
  { name: 'minimum', width: 900, height: 600 },
];
const VIEWS = ['mask', 'batch', 'restore', 'dict', 'mapping'];

function overflows() {
  const rows = document.querySelectorAll(
    '.top, .tabs, .status, .view.active .pane-head, .view.active .pane-foot, .view.active .card-head, .view.active .industry');
  const bad = [];
  for (const row of rows) {
    if (row.scrollWidth > row.clientWidth + 1) bad.push(`${row.className}: ${row.scrollWidth} > ${row.clientWidth}`);
  }
  const doc = document.documentElement;
  if (doc.scrollHeight > innerHeight + 1 || doc.scrollWidth > innerWidth + 1) bad.push(`window scrolls: ${doc.scrollWidth}x${doc.scrollHeight}`);
  const tabs = document.querySelector('.tabs').getBoundingClientRect();
  const status = document.querySelector('.status').getBoundingClientRect();
  if (tabs.right > status.left) bad.push('tabs run into the status pills');
  return bad;
}

pageTest('every view fits the window at its initial and its minimum size', {
  answers: { status: { ...STATUS, model_error: '找不到实体模型文件 model.int8.onnx', mapping_count: 128 } },
}, async (app) => {
  for (const size of SIZES) {
    await app.page.setViewportSize({ width: size.width, height: size.height });
    for (const view of VIEWS) {
      await app.click(`.tab[data-view="${view}"]`);
      assert.deepEqual(await app.page.evaluate(overflows), [], `${view} at ${size.width}x${size.height}`);
    }
    await app.click('.tab[data-view="mask"]');
    await app.screenshot(`frame-${size.name}`);
  }
  await app.click('#modelPill');
  await app.screenshot('frame-model-error');
});
