// The recognition settings view and the industry bar: schemes (built-in and own), style, scope,
// strict mode, user rules with the generator and the tester, dictionary and whitelist.

import assert from 'node:assert/strict';
import { pageTest, reject } from './harness.mjs';
import { KINDS, SCHEMES, SETTINGS } from './fixtures.mjs';

// A native side that keeps what "save_settings" stores and answers it from "get_settings".
function storedSettings(initial = {}) {
  // A fresh start: Region off, as the native defaults have it.
  const box = { st: { ...structuredClone(SETTINGS), disabled_kinds: ['Region'], known_kinds: ['Region'], ...initial } };
  return {
    box,
    answers: {
      get_settings: () => structuredClone(box.st),
      save_settings: ({ settings }) => { box.st = structuredClone(settings); return null; },
    },
  };
}

const saves = (app) => app.calls('save_settings').map((c) => c.args.settings);
const lastSave = (app) => saves(app).at(-1);
const GOV = SCHEMES.find((s) => s.id === 'gov');
const buttons = (app, sel) => app.page.$$eval(sel, (bs) => bs.map((b) => `${b.dataset.id}${b.classList.contains('active') ? '*' : ''}`));

pageTest('industry bar and scheme list: switching, tweaking, style and strict mode', storedSettings(), async (app, t) => {
  await t.test('the bar lists the built-in schemes with "general" current and no tweak mark', async () => {
    assert.deepEqual(await buttons(app, '#industryList .ind-btn'), SCHEMES.map((s, i) => s.id + (i === 0 ? '*' : '')));
    assert.equal(await app.text('#industryDesc'), SCHEMES[0].desc);
    assert.equal(await app.visible('#industryTweaked'), false);
  });

  await t.test('choosing "gov" disables every automatic kind gov does not list', async () => {
    await app.click('#industryList .ind-btn[data-id="gov"]');
    const st = lastSave(app);
    assert.equal(st.scheme, 'gov');
    assert.equal(st.style, 'Placeholder');
    assert.deepEqual(st.disabled_kinds, KINDS.filter((k) => !GOV.kinds.includes(k)));
    assert.equal(await app.text('#toast'), '已切换到「公文政务」方案');
    assert.deepEqual((await buttons(app, '#schemeList .scheme-btn')).filter((b) => b.endsWith('*')), ['gov*']);
  });

  await t.test('clicking the active scheme in the bar saves nothing', async () => {
    const before = saves(app).length;
    await app.click('#industryList .ind-btn[data-id="gov"]');
    assert.equal(saves(app).length, before);
  });

  await t.test('one more switch off marks the scheme as tweaked; choosing it again clears the mark', async () => {
    await app.click('.tab[data-view="dict"]');
    await app.click('#scope input[data-kind="Person"]');
    // Only the switches count: kinds without one are enabled again.
    assert.deepEqual(lastSave(app).disabled_kinds,
      SCOPE_KINDS.filter((k) => k === 'Person' || !GOV.kinds.includes(k)));
    assert.equal(await app.visible('#schemeTweaked'), true);
    assert.equal(await app.page.evaluate(() => $('industryTweaked').hidden), false);
    await app.click('#schemeList .scheme-btn[data-id="gov"]');
    assert.equal(await app.page.locator('#schemeTweaked').isHidden(), true);
    assert.equal(await app.page.evaluate(() => $('industryTweaked').hidden), true);
  });

  await t.test('the style radios save the style and rename the copy button', async () => {
    await app.click('input[name="style"][value="Stars"]');
    assert.equal(lastSave(app).style, 'Stars');
    assert.equal(await app.text('#toast'), '这种样式替换后不能还原，适合对外公开、存档');
    assert.equal(await app.text('#copyBtn'), '复制脱敏文本（不可还原）');
    await app.click('input[name="style"][value="Placeholder"]');
    assert.equal(await app.text('#toast'), '占位符替换：AI 回复后可以还原');
    assert.equal(await app.text('#copyBtn'), '复制脱敏文本');
  });

  await t.test('strict mode is saved and told', async () => {
    await app.click('.tab[data-view="mask"]');
    await app.click('#strictMode');
    assert.equal(lastSave(app).strict, true);
    assert.equal(await app.text('#toast'), '已打开严格模式：拿不准的地方也会替换');
    assert.equal(await app.page.evaluate(() => state.strict), true);
  });
  await app.screenshot('settings-industry-bar');
});

// Position of a kind among the scope switches (the order disabled_kinds is written in).
const SCOPE_KINDS = ['Person', 'Phone', 'Landline', 'IdNumber', 'Passport', 'Permit', 'Email', 'WeChat', 'QQ',
  'Address', 'Postcode', 'Age', 'Ethnicity', 'Health', 'Region', 'Brand', 'Org', 'BankCard', 'CreditCode', 'TaxId',
  'BizRegNo', 'Invoice', 'Policy', 'SocialCard', 'CaseNo', 'DocNo', 'LawyerLicense', 'PropertyCert', 'MedicalNo',
  'LicensePlate', 'Vin', 'EngineNo', 'Money', 'Date', 'Number', 'OtherId', 'Url', 'Domain', 'Ip'];
function scopeOrder(k) {
  const i = SCOPE_KINDS.indexOf(k);
  return i < 0 ? 1000 : i;
}

pageTest('own schemes: save, refuse, replace, delete, export and import', storedSettings({
  whitelist: '砚汀', custom_rules: [{ name: '工号', pattern: 'GH-\\d{6}', kind: 'OtherId' }],
}), async (app, t) => {
  await app.click('.tab[data-view="dict"]');
  const saveAs = async (name) => {
    await app.click('#saveSchemeBtn');
    await app.fill('#schemeName', name);
    await app.click('#saveSchemeOk');
  };

  await t.test('an empty name and a built-in name are refused', async () => {
    for (const [name, message] of [['  ', '先起个名字'], ['法律', '和内置方案重名了，换一个名字']]) {
      const before = saves(app).length;
      await saveAs(name);
      assert.equal(await app.text('#toast'), message, name);
      assert.equal(saves(app).length, before, name);
    }
    await app.click('#saveSchemeCancel');
  });

  await t.test('saving takes the current settings; the same name again replaces it at the end', async () => {
    await saveAs('律所');
    await saveAs('医院');
    await saveAs('律所');
    const st = lastSave(app);
    assert.deepEqual(st.my_schemes.map((m) => m.name), ['医院', '律所']);
    assert.equal(st.scheme, 'my:律所');
    assert.deepEqual(st.my_schemes[1], {
      name: '律所', kinds: KINDS.filter((k) => k !== 'Region'),
      style: 'Placeholder', whitelist: '砚汀', custom_rules: [{ name: '工号', pattern: 'GH-\\d{6}', kind: 'OtherId' }],
    });
    assert.equal(await app.text('#toast'), '已保存为「律所」');
    assert.equal(await app.text('#schemeDesc'), '我的方案，含 1 条自定义规则');
  });

  await t.test('export names the file after the scheme, marked when tweaked', async () => {
    app.answer('export_scheme', '/home/u/律所.vlscheme');
    await app.click('#exportSchemeBtn');
    assert.equal(app.calls('export_scheme').at(-1).args.scheme.name, '律所');
    assert.equal(await app.text('#toast'), '方案已导出：律所.vlscheme，发给同事后在这里「导入方案」即可');
    await app.click('#scope input[data-kind="Phone"]');
    await app.click('#exportSchemeBtn');
    assert.equal(app.calls('export_scheme').at(-1).args.scheme.name, '律所（调整）');
  });

  await t.test('deleting the current own scheme makes "general" current', async () => {
    await app.click('#schemeList .scheme-btn[data-id="my:律所"] [data-del]');
    const st = lastSave(app);
    assert.deepEqual(st.my_schemes.map((m) => m.name), ['医院']);
    assert.equal(st.scheme, 'general');
    assert.equal(await app.text('#toast'), '已删除方案「律所」');
  });

  await t.test('an imported scheme is taken over whole; its name and rules show as text', async () => {
    const evil = '<b onmouseover=x>"\'';
    app.answer('import_scheme', {
      name: evil, kinds: ['Person', 'Phone'], style: 'Partial', whitelist: 'a\nb',
      custom_rules: [{ name: '<img src=x onerror=alert(1)>', pattern: 'X\\d+', kind: 'Custom' }],
    });
    await app.click('#importSchemeBtn');
    const st = lastSave(app);
    assert.equal(st.scheme, 'my:' + evil);
    assert.deepEqual(st.disabled_kinds, KINDS.filter((k) => k !== 'Person' && k !== 'Phone'));
    assert.equal(st.style, 'Partial');
    assert.equal(st.whitelist, 'a\nb');
    assert.equal(await app.text('#toast'), `已导入并启用方案「${evil}」`);
    assert.equal(await app.text('#schemeList .scheme-btn.active'), evil + '×');
    assert.equal(await app.text('#industryList .ind-btn.active'), evil);
    assert.equal(await app.page.locator('#rulesBody .nm').inputValue(), '<img src=x onerror=alert(1)>');
    assert.equal(await app.page.locator(':is(#schemeList, #industryList, #rulesBody, #schemeDesc) :is(b, img)').count(), 0);
  });

  await t.test('an imported scheme named like a built-in one is renamed; a cancelled import does nothing', async () => {
    app.answer('import_scheme', { name: '通用', kinds: [], style: 'Placeholder' });
    await app.click('#importSchemeBtn');
    assert.equal(lastSave(app).scheme, 'my:通用（导入）');
    const before = saves(app).length;
    app.answer('import_scheme', null);
    await app.click('#importSchemeBtn');
    app.answer('import_scheme', reject('这不是澜栖文鉴导出的方案文件'));
    await app.click('#importSchemeBtn');
    assert.equal(saves(app).length, before);
    assert.equal(await app.text('#toast'), '这不是澜栖文鉴导出的方案文件');
  });
});

pageTest('the rule generator writes the pattern the examples ask for', async (app) => {
  const cases = [
    ['军官证号：空字第 20071203 号', '军官证号', '军官证号[:：]\\s*(\\p{Han}字第\\s*\\d{6,10}\\s*号)'],
    ['AB-123456', '按例子生成的规则', 'AB-\\d{4,8}'],
    ['20071203', '按例子生成的规则', '\\d{6,10}'],
    ['编号: 12', '编号', '编号[:：]\\s*(\\d{1,4})'],
    ['合同号：HT-2024-0315', '合同号', '合同号[:：]\\s*(HT-\\d{2,6}-\\d{2,6})'],
    ['工号 GHabc12', '按例子生成的规则', '\\p{Han}号\\s*[A-Za-z]{3,7}\\d{1,4}'],
    ['京A·12345（临时）', '按例子生成的规则', '\\p{Han}A·\\d{3,7}（\\p{Han}{1,3}）'],
    ['杭州市公安局2024', '按例子生成的规则', '\\p{Han}{1,3}市\\p{Han}{1,3}局\\d{2,6}'],
    ['ID：a.b', 'ID', 'ID[:：]\\s*([A-Za-z]{1,3}\\.[A-Za-z]{1,3})'],
    ['12:30', '按例子生成的规则', '\\d{1,4}:\\d{1,4}'],
    ['这是一个超过十二个字的很长的标签名称：1', '按例子生成的规则', '\\p{Han}{1,10}字\\p{Han}{1,9}：\\d{1,3}'],
  ];
  for (const [example, name, pattern] of cases) {
    assert.deepEqual(await app.page.evaluate((x) => ruleFromExample(x), example), { name, pattern, kind: 'Custom' }, example);
  }
  const quoted = [['「GH-\\d{6}」', 'GH-\\d{6}'], [' “X\\d+” ', 'X\\d+'], ['"\'A\'"', 'A'], ['『』', ''], ['a「b」c', 'a「b」c']];
  for (const [raw, want] of quoted) assert.equal(await app.page.evaluate((x) => unquote(x), raw), want, raw);
});

pageTest('user rules: generate, test, add, remove and save', storedSettings(), async (app, t) => {
  await app.click('.tab[data-view="dict"]');

  await t.test('the generator checks the rule, adds a row, tests it on the example and saves nothing', async () => {
    app.answer('test_rule', ['空字第 20071203 号']);
    await app.fill('#ruleExample', '军官证号：空字第 20071203 号');
    await app.click('#ruleGenBtn');
    assert.deepEqual(app.calls('check_rules').at(-1).args.patterns, ['军官证号[:：]\\s*(\\p{Han}字第\\s*\\d{6,10}\\s*号)']);
    assert.equal(await app.page.locator('#rulesBody .nm').inputValue(), '军官证号');
    assert.equal(await app.page.locator('#rulesBody .kd').inputValue(), 'Custom');
    assert.deepEqual(app.calls('test_rule').at(-1).args, {
      pattern: '军官证号[:：]\\s*(\\p{Han}字第\\s*\\d{6,10}\\s*号)', text: '军官证号：空字第 20071203 号',
    });
    assert.equal(await app.text('#ruleTestOut'), '命中 1 处：空字第 20071203 号');
    assert.equal(await app.text('#toast'), '已生成规则「军官证号」，下面是用例子测试的结果；没问题就点「保存」');
    assert.equal(saves(app).length, 0);
  });

  await t.test('an unsaved rule survives another setting being saved, and is not saved with it', async () => {
    await app.click('#scope input[data-kind="Email"]');
    assert.deepEqual(lastSave(app).custom_rules, []);
    assert.equal(await app.page.locator('#rulesBody .nm').inputValue(), '军官证号');
  });

  await t.test('the tester answers 250 ms after typing, with at most six hits', async () => {
    app.answer('test_rule', ['1', '2', '3', '4', '5', '6', '7']);
    const before = app.calls('test_rule').length;
    await app.fill('#ruleTestText', '1 2 3 4 5 6 7');
    await app.tick(200);
    assert.equal(app.calls('test_rule').length, before);
    await app.tick(60);
    assert.equal(await app.text('#ruleTestOut'), '命中 7 处：1、2、3、4、5、6…');
    app.answer('test_rule', reject('这条规则太宽泛，会把大段普通文字也替换掉'));
    await app.fill('#ruleTestText', 'x');
    await app.tick(250);
    assert.equal(await app.text('#ruleTestOut'), '这条规则太宽泛，会把大段普通文字也替换掉');
    await app.fill('#ruleTestText', '');
    await app.tick(250);
    assert.equal(await app.text('#ruleTestOut'), '粘贴一段文字即可测试');
  });

  await t.test('a named rule without a pattern stops the save and gets the focus', async () => {
    await app.click('#addRuleBtn');
    await app.page.locator('#rulesBody .nm').nth(1).fill('内部工号');
    await app.click('#saveRulesBtn');
    assert.equal(saves(app).filter((s) => s.custom_rules.length).length, 0);
    assert.match(await app.text('#toast'), /^「内部工号」还没写规则/);
    assert.equal(await app.page.evaluate(() => document.activeElement.matches('#rulesBody tr[data-i="1"] .pat')), true);
  });

  await t.test('a rule the checker refuses is marked under its pattern and nothing is saved', async () => {
    await app.page.locator('#rulesBody .pat').nth(1).fill('「GH-(」');
    app.answer('check_rules', ({ patterns }) => patterns.map((p, i) => [i, p]).filter(([, p]) => p.includes('(') && !p.includes(')'))
      .map(([i]) => [i, '写法有误：括号没有配对']));
    await app.click('#saveRulesBtn');
    assert.deepEqual(app.calls('check_rules').at(-1).args.patterns, ['军官证号[:：]\\s*(\\p{Han}字第\\s*\\d{6,10}\\s*号)', 'GH-(']);
    assert.equal(await app.text('#toast'), '有规则写得不对，已标红');
    assert.equal(await app.page.locator('#rulesBody .pat.bad').count(), 1);
    assert.equal(await app.text('#rulesBody tr[data-i="1"] .rule-err'), '写法有误：括号没有配对');
    assert.equal(saves(app).filter((s) => s.custom_rules.length).length, 0);
  });

  await t.test('valid rules are saved with names, unnamed empty rows dropped', async () => {
    await app.page.locator('#rulesBody .pat').nth(1).fill('GH-\\d{6}');
    await app.page.locator('#rulesBody .nm').nth(1).fill('');
    await app.click('#addRuleBtn');
    await app.click('#saveRulesBtn');
    assert.deepEqual(lastSave(app).custom_rules, [
      { name: '军官证号', pattern: '军官证号[:：]\\s*(\\p{Han}字第\\s*\\d{6,10}\\s*号)', kind: 'Custom' },
      { name: '规则2', pattern: 'GH-\\d{6}', kind: 'Custom' },
    ]);
    assert.equal(await app.text('#toast'), '已保存 2 条自定义规则');
    await app.click('#rulesBody [data-rm="0"]');
    assert.equal(await app.page.locator('#rulesBody tr[data-i]').count(), 1);
    assert.equal(lastSave(app).custom_rules.length, 2);
  });
  await app.screenshot('settings-rules');
});

pageTest('dictionary and whitelist: saved with the conflict note', storedSettings(), async (app, t) => {
  app.answer('get_dict', '张三，人名\n李四\n');
  await app.click('.tab[data-view="dict"]');

  await t.test('the tab loads the dictionary', async () => {
    assert.equal(await app.page.locator('#dict').inputValue(), '张三，人名\n李四\n');
  });

  await t.test('the note names the words in both lists, three at most', async () => {
    const note = (dict, white) => app.page.evaluate(([d, w]) => conflictNote(dictWhiteConflicts(d, w)), [dict, white]);
    assert.equal(await note('张三，人名\n李四', '王五'), '');
    assert.equal(await note('张三，人名\n李四,机构\n张三', ' 张三 \n李四'), '；注意：「张三」「李四」同时在词库和白名单里，按词库替换');
    assert.equal(await note('a\nb\nc\nd', 'd\nc\nb\na'), '；注意：「a」「b」「c」 等 4 个词同时在词库和白名单里，按词库替换');
  });

  await t.test('saving the whitelist counts its words and adds the note', async () => {
    await app.fill('#white', '李四\n\n砚汀\n');
    await app.click('#saveWhite');
    assert.equal(lastSave(app).whitelist, '李四\n\n砚汀\n');
    assert.equal(await app.text('#toast'), '白名单已保存（2 个词）；注意：「李四」同时在词库和白名单里，按词库替换');
    await app.fill('#white', ' \n');
    await app.click('#saveWhite');
    assert.equal(await app.text('#toast'), '白名单已清空');
  });

  await t.test('saving the dictionary sends the box and reports failures', async () => {
    await app.fill('#white', '李四');
    await app.fill('#dict', '李四，人名');
    await app.click('#saveDict');
    assert.deepEqual(app.calls('save_dict').at(-1).args, { text: '李四，人名' });
    assert.equal(await app.text('#toast'), '词库已保存；注意：「李四」同时在词库和白名单里，按词库替换');
    assert.equal(await app.page.locator('#white').inputValue(), '李四');
    app.answer('save_dict', reject('写不进 /home/u/dict.txt'));
    await app.click('#saveDict');
    assert.equal(await app.text('#toast'), '写不进 /home/u/dict.txt');
  });
  await app.page.evaluate(() => $('saveSchemeBtn').scrollIntoView({ block: 'center' }));
  await app.screenshot('settings-view');
});
