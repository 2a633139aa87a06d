// The about dialog, the new-version prompt and the error / feedback / report-reply dialog, with
// what the page keeps in local storage.

import assert from 'node:assert/strict';
import { pageTest, deferred, reject, START_TIME } from './harness.mjs';
import { SETTINGS } from './fixtures.mjs';

const UPDATE = { current: '0.9.2', version: '0.9.3', notes: '' };
const DAY = 86400 * 1000;
const hidden = (app, id) => app.page.evaluate((x) => document.getElementById(x).hidden, id);
const barWidth = (app, id) => app.page.evaluate((x) => parseFloat(document.querySelector(`#${x} .bar`).style.width), id);
const stored = (app, key) => app.page.evaluate((k) => localStorage.getItem(k), key);

pageTest('the automatic check at 4000 ms shows the pill and offers the new version', {
  answers: { check_update: UPDATE },
}, async (app, t) => {
  await t.test('nothing is asked before 4000 ms', async () => {
    await app.tick(3900);
    assert.equal(app.calls('check_update').length, 0);
  });
  await t.test('then the pill and the prompt show the version and the default notes', async () => {
    await app.tick(100);
    assert.equal(app.calls('check_update').length, 1);
    assert.equal(await hidden(app, 'updatePill'), false);
    assert.equal(await app.text('#updatePill .pill-text'), '有新版本 0.9.3');
    assert.equal(await hidden(app, 'updateModal'), false);
    assert.equal(await app.text('#updTitle'), '澜栖文鉴 0.9.3 已发布');
    assert.equal(await app.text('#updNotes'), '修复问题，提升识别准确率。');
    assert.match(await app.text('#updSub'), /^你现在用的是 0\.9\.2。.*更新只替换程序本身.*更新完成后自动重启/);
    await app.screenshot('dialogs-update-prompt');
  });
  await t.test('skipping stores the version and closes the prompt', async () => {
    await app.click('#updSkip');
    assert.equal(await stored(app, 'varlo.skipVersion'), '0.9.3');
    assert.equal(await hidden(app, 'updateModal'), true);
    assert.equal(await app.text('#toast'), '这个版本不再提醒；需要时点右上角「有新版本」更新');
  });
  await t.test('the about dialog shows the update found', async () => {
    await app.click('#updatePill');
    assert.equal(await hidden(app, 'updateBox'), false);
    assert.equal(await app.text('#updateTitle'), '新版本 0.9.3（当前 0.9.2）');
    assert.equal(await hidden(app, 'installUpdateBtn'), false);
  });
});

for (const [name, options, prompted] of [
  ['a skipped version shows the pill but no prompt',
    { storage: { 'varlo.skipVersion': '0.9.3' } }, false],
  ['a newer version than the skipped one prompts again',
    { storage: { 'varlo.skipVersion': '0.9.1' } }, true],
]) {
  pageTest(name, { ...options, answers: { check_update: UPDATE } }, async (app) => {
    await app.tick(4000);
    assert.equal(await hidden(app, 'updatePill'), false);
    assert.equal(await hidden(app, 'updateModal'), !prompted);
  });
}

pageTest('with automatic checks off nothing is asked; a manual check answers in the dialog', {
  answers: { get_settings: { ...SETTINGS, auto_update: false }, check_update: null },
}, async (app) => {
  await app.tick(10000);
  assert.equal(app.calls('check_update').length, 0);
  await app.click('#aboutBtn');
  assert.equal(await app.page.locator('#autoUpdate').isChecked(), false);
  await app.click('#checkUpdateBtn');
  assert.equal(await app.text('#updateMsg'), '已经是最新版本');
  app.answer('check_update', reject('检查更新失败：连不上服务器'));
  await app.click('#checkUpdateBtn');
  assert.equal(await app.text('#updateMsg'), '检查更新失败：连不上服务器');
  assert.equal(await hidden(app, 'updatePill'), true);
});

pageTest('the about dialog open when the automatic check finds an update: no prompt', {
  answers: { check_update: UPDATE },
}, async (app) => {
  await app.click('#aboutBtn');
  await app.tick(4000);
  assert.equal(await hidden(app, 'updateModal'), true);
  assert.equal(await hidden(app, 'updateBox'), false);
});

pageTest('installing: progress, no closing while it runs, and a failure offers a retry', {
  answers: { check_update: UPDATE },
}, async (app, t) => {
  const install = deferred();
  app.answer('install_update', install);
  await app.tick(4000);
  await app.click('#updNow');

  await t.test('progress fills both bars and both messages; a total of 0 changes nothing', async () => {
    await app.emit('update-progress', [5242880, 10485760]);
    for (const bar of ['updProgress', 'updateProgress']) assert.equal(await barWidth(app, bar), 50);
    assert.equal(await app.text('#updMsg'), '正在下载 5.0 / 10.0 MB…');
    assert.equal(await app.text('#updateMsg'), '正在下载 5.0 / 10.0 MB…');
    await app.emit('update-progress', [7000000, 0]);
    assert.equal(await barWidth(app, 'updProgress'), 50);
    await app.emit('update-progress', [1, 3]);
    assert.equal(await barWidth(app, 'updateProgress'), 33.3);
    await app.emit('update-progress', [20000000, 10485760]);
    assert.equal(await barWidth(app, 'updProgress'), 100);
  });

  await t.test('the prompt cannot be closed while installing', async () => {
    await app.click('#updClose');
    await app.page.mouse.click(5, 5);
    await app.settle();
    assert.equal(await hidden(app, 'updateModal'), false);
  });

  await t.test('a failure voids the update and turns the button into 重试', async () => {
    install.reject('更新包校验失败，已取消安装，当前版本不受影响。请稍后再试，或到官网下载最新版。');
    await app.settle();
    assert.equal(await app.text('#updNow'), '重试');
    assert.equal(await app.page.locator('#updNow').isEnabled(), true);
    assert.equal(await app.text('#updMsg'), '更新包校验失败，已取消安装，当前版本不受影响。请稍后再试，或到官网下载最新版。');
    assert.equal(await hidden(app, 'updProgress'), true);
    assert.equal(await hidden(app, 'updatePill'), true);
  });

  await t.test('a retry checks again first and says so when there is nothing', async () => {
    app.answer('check_update', null);
    await app.click('#updNow');
    assert.equal(app.calls('check_update').length, 2);
    assert.equal(app.calls('install_update').length, 1);
    assert.equal(await app.text('#updMsg'), '没有检查到新版本，请检查网络后重试');
    await app.click('#updLater');
    assert.equal(await hidden(app, 'updateModal'), true);
  });

  await t.test('a failed install from the about dialog enables its buttons again', async () => {
    app.answer('check_update', UPDATE);
    app.answer('install_update', reject('下载更新失败'));
    await app.click('#aboutBtn');
    await app.click('#checkUpdateBtn');
    await app.click('#installUpdateBtn');
    assert.equal(await app.text('#updateMsg'), '下载更新失败');
    assert.equal(await app.page.locator('#installUpdateBtn').isEnabled(), true);
    assert.equal(await app.page.locator('#checkUpdateBtn').isEnabled(), true);
    assert.equal(await hidden(app, 'updateProgress'), true);
  });
});

pageTest('release notes and report replies holding markup show as text', {
  answers: {
    check_update: { ...UPDATE, notes: '<img src=x onerror=alert(1)>修复' },
    report_status: [{ id: 7, no: 'R-7', status: 'resolved', reply: '<b>已修好</b>' }],
  },
  storage: { 'varlo.myReports': JSON.stringify([{ id: 7, no: 'R-7', t: START_TIME.getTime() - DAY }]) },
}, async (app) => {
  await app.tick(4000);
  assert.equal(await app.text('#updNotes'), '<img src=x onerror=alert(1)>修复');
  await app.click('#updLater');
  await app.tick(4000);
  assert.equal(await app.text('#errText'), 'R-7：已解决\n<b>已修好</b>');
  assert.equal(await app.page.locator('#updateModal img, #errModal b').count(), 0);
});

pageTest('feedback: refused when empty, sent once, remembered', {
  answers: { report_error: { id: 41, no: 'FB-41' } },
}, async (app, t) => {
  await app.click('#aboutBtn');
  await app.click('#aboutFeedback');

  await t.test('the dialog opens in feedback mode with the box focused', async () => {
    assert.equal(await hidden(app, 'aboutModal'), true);
    assert.equal(await app.text('#errTitle'), '反馈问题');
    assert.equal(await hidden(app, 'fbBox'), false);
    assert.equal(await hidden(app, 'errCopy'), true);
    assert.equal(await app.page.evaluate(() => document.activeElement.id), 'fbText');
  });

  await t.test('empty feedback is refused', async () => {
    await app.fill('#fbText', '   ');
    await app.click('#errSend');
    assert.equal(await app.text('#toast'), '先写一下遇到的问题');
    assert.equal(app.calls('report_error').length, 0);
  });

  await t.test('a sent report goes with its kind and contact, and the button stays off', async () => {
    await app.click('input[name="fbKind"][value="建议"]');
    await app.fill('#fbText', ' 希望支持 WPS 文件 ');
    await app.fill('#fbContact', ' 13800000000 ');
    await app.click('#errSend');
    assert.deepEqual(app.calls('report_error')[0].args, {
      message: '【用户反馈】澜栖文鉴 v0.9.2\n[建议] 希望支持 WPS 文件', kind: 'feedback', contact: '13800000000',
    });
    assert.equal(await app.text('#errSend'), '已发送 · 编号 FB-41');
    assert.equal(await app.page.locator('#errSend').isDisabled(), true);
    assert.equal(await app.text('#toast'), '反馈已发送，谢谢！编号 FB-41，处理后会在这里告诉你');
    assert.equal(await app.page.locator('#fbText').inputValue(), '');
    const list = JSON.parse(await stored(app, 'varlo.myReports'));
    assert.deepEqual(list, [{ id: 41, no: 'FB-41', t: START_TIME.getTime() }]);
  });

  await t.test('a failed send enables the button again', async () => {
    app.answer('report_error', reject('连不上澜栖文鉴服务器，请检查网络后重试'));
    await app.click('#errClose');
    await app.click('#aboutBtn');
    await app.click('#aboutFeedback');
    await app.fill('#fbText', '打不开');
    await app.click('#errSend');
    assert.equal(await app.text('#toast'), '发送失败：连不上澜栖文鉴服务器，请检查网络后重试。可以复制错误信息发给客服');
    assert.equal(await app.page.locator('#errSend').isEnabled(), true);
  });
});

pageTest('the model error is sent as an error report', {
  answers: {
    status: { version: '0.9.2', shortcuts: ['Ctrl+Alt+Z', 'Ctrl+Alt+R'], model_ready: false, model_error: '识别模型加载失败：x', mapping_count: 0 },
    report_error: {},
  },
}, async (app) => {
  await app.click('#modelPill');
  assert.equal(await app.text('#errText'), '澜栖文鉴 v0.9.2\n识别模型加载失败：x');
  await app.click('#errSend');
  assert.deepEqual(app.calls('report_error')[0].args, { message: '澜栖文鉴 v0.9.2\n识别模型加载失败：x', kind: 'error', contact: '' });
  assert.equal(await app.text('#errSend'), '已发送，谢谢');
  assert.equal(await app.text('#toast'), '错误报告已发送，我们会尽快修复。');
  assert.equal(await stored(app, 'varlo.myReports'), null);
});

const now = START_TIME.getTime();
pageTest('reports are asked about once after start: handled ones shown once, old ones not asked', {
  answers: {
    report_status: ({ ids }) => ids.map((id) => ({
      1: { id: 1, no: 'A', status: 'resolved', reply: '' },
      2: { id: 2, no: 'B', status: 'ignored' },
      3: { id: 3, no: 'C', status: 'open', reply: '' },
      4: { id: 4, no: 'D', status: 'ignored', reply: '重复的问题' },
    })[id]),
  },
  storage: {
    'varlo.myReports': JSON.stringify([
      { id: 9, no: 'old', t: now - 91 * DAY },
      { id: 8, no: 'done', t: now - DAY, done: true },
      { id: 1, no: 'A', t: now - 2 * DAY },
      { id: 2, no: 'B', t: now - 2 * DAY },
      { id: 3, no: 'C', t: now - DAY },
      { id: 4, no: 'D', t: now - DAY },
    ]),
  },
}, async (app) => {
  await app.tick(7900);
  assert.equal(app.calls('report_status').length, 0);
  await app.tick(100);
  assert.deepEqual(app.calls('report_status')[0].args, { ids: [1, 2, 3, 4] });
  assert.equal(await app.text('#errTitle'), '你的反馈有回复了');
  assert.equal(await app.text('#errText'), 'A：已解决\n\nD：已处理\n重复的问题');
  for (const id of ['errSend', 'errCopy', 'errReveal', 'fbBox']) assert.equal(await hidden(app, id), true, id);
  const done = JSON.parse(await stored(app, 'varlo.myReports')).filter((r) => r.done).map((r) => r.id);
  assert.deepEqual(done, [8, 1, 2, 4]);
  await app.screenshot('dialogs-report-replies');
});

for (const broken of ['{not json', '{"id":1}', 'null', '[null, 3, {"no":"x"}]']) {
  pageTest(`broken stored reports (${broken}) read as none`, {
    answers: { report_error: { id: 5, no: 'N' } },
    storage: { 'varlo.myReports': broken },
  }, async (app) => {
    await app.tick(8000);
    assert.equal(app.calls('report_status').length, 0);
    await app.click('#aboutBtn');
    await app.click('#aboutFeedback');
    await app.fill('#fbText', 'x');
    await app.click('#errSend');
    assert.deepEqual(JSON.parse(await stored(app, 'varlo.myReports')).map((r) => r.id), [5]);
  });
}

pageTest('the about switches save the settings and keep the settings view in step', async (app) => {
  const st = { ...SETTINGS };
  app.answer('get_settings', () => ({ ...st }));
  app.answer('save_settings', ({ settings }) => { Object.assign(st, settings); return null; });
  await app.click('#aboutBtn');
  await app.click('#autoReport');
  assert.equal(st.auto_report, false);
  assert.equal(await app.text('#toast'), '已关闭自动发送错误报告；遇到问题可以在「反馈问题」里告诉我们');
  await app.click('#autoUpdate');
  assert.equal(st.auto_update, false);
  assert.equal(await app.text('#toast'), '已关闭自动检查更新，可以随时手动检查');
  await app.click('[data-close="aboutModal"]');
  // A later change in the settings view must not bring the old switches back.
  await app.click('.tab[data-view="dict"]');
  await app.click('#scope input[data-kind="Email"]');
  assert.equal(st.auto_report, false);
  assert.equal(st.auto_update, false);
});
