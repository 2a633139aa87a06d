// Answers of a freshly started native side, as the page receives them. Tests copy and change
// these rather than writing whole records themselves.

// Every command the page may call, with its argument keys. The fake bridge refuses anything else,
// so a misspelt command or key fails the test that made the call.
export const COMMAND_ARGS = {
  status: [], detect: ['text'], preview: ['text', 'spans'], commit: ['text', 'spans'],
  set_replacement: ['kind', 'original', 'replacement'], reset_session: [], mapping: [],
  open_file: [], open_path: ['path'], close_file: [], take_pending_file: [],
  export_file: ['spans'], restore_file: [], restore_path: ['path'],
  page_image: ['page', 'width'], auto_boxes: ['page'], span_boxes: ['ranges'],
  export_redacted: ['spans', 'manual'],
  batch_pick_files: [], batch_pick_folder: [], batch_pick_output: [], batch_expand: ['paths'],
  batch_start: ['files', 'outDir'], batch_cancel: [], reveal: ['path'],
  get_settings: [], save_settings: ['settings'], get_dict: [], save_dict: ['text'], schemes: [],
  test_rule: ['pattern', 'text'], check_rules: ['patterns'],
  export_mapping: [], import_mapping: [], export_scheme: ['scheme'], import_scheme: [],
  reveal_log: [], log_client_error: ['message'], report_error: ['message', 'kind', 'contact'],
  report_status: ['ids'], check_update: [], install_update: [],
};

// The native kind order (serialised order), which is also the order of the switchable kinds.
export const KINDS = [
  'Person', 'Phone', 'Landline', 'IdNumber', 'BankCard', 'Email', 'Address', 'LicensePlate',
  'Passport', 'Org', 'CreditCode', 'Ip', 'WeChat', 'QQ', 'CaseNo', 'OtherId', 'Url', 'Money',
  'Date', 'Number', 'DocNo', 'TaxId', 'Invoice', 'Policy', 'MedicalNo', 'SocialCard', 'Vin',
  'EngineNo', 'PropertyCert', 'Permit', 'Postcode', 'Age', 'Ethnicity', 'Health', 'Region',
  'Brand', 'Domain', 'LawyerLicense', 'BizRegNo', 'Position', 'Project', 'Product', 'Account',
  'Custom',
];

export const STATUS = {
  version: '0.9.2',
  shortcuts: ['⌥⌘Z', '⌥⌘R'],
  model_ready: false,
  model_error: null,
  mapping_count: 0,
};

export const SETTINGS = {
  auto_update: true,
  disabled_kinds: ['Region'],
  scheme: 'general',
  style: 'Placeholder',
  whitelist: '',
  custom_rules: [],
  my_schemes: [],
  strict: false,
  known_kinds: ['Region'],
  auto_report: true,
};

const BASE = ['Person', 'Phone', 'Landline', 'IdNumber', 'Passport', 'Permit', 'Email', 'WeChat',
  'QQ', 'Address', 'Postcode', 'LicensePlate'];
const withBase = (...more) => [...BASE, ...more.filter((k) => !BASE.includes(k))];

export const SCHEMES = [
  { id: 'general', name: '通用', desc: '发给 AI 之前用：所有类别都识别，占位符替换，AI 回复后可以还原',
    kinds: KINDS.filter((k) => k !== 'Region'), style: 'Placeholder' },
  { id: 'gov', name: '公文政务', desc: '请示、报告、总结、干部材料：人员信息、单位、文号、经费和统计数据',
    kinds: withBase('Org', 'DocNo', 'CaseNo', 'OtherId', 'BankCard', 'CreditCode', 'LicensePlate', 'Money',
      'Number', 'Date', 'Age', 'Ethnicity', 'Health', 'Url', 'Ip'), style: 'Placeholder' },
  { id: 'legal', name: '法律', desc: '合同、起诉状、代理词：当事人、案号、证照编号、金额、期限和日期',
    kinds: withBase('Org', 'CaseNo', 'DocNo', 'LawyerLicense', 'PropertyCert', 'Vin', 'EngineNo',
      'LicensePlate', 'BankCard', 'CreditCode', 'TaxId', 'BizRegNo', 'OtherId', 'Money', 'Number', 'Date',
      'Age', 'Ethnicity', 'Health', 'SocialCard', 'MedicalNo', 'Url', 'Ip'), style: 'Placeholder' },
  { id: 'judgment', name: '裁判文书公开',
    desc: '按文书公开的做法：自然人改成「张某」，隐去住址、证件、联系方式、账号、车牌和健康状况；保留企业名称、金额和日期',
    kinds: ['Person', 'IdNumber', 'Passport', 'Permit', 'Phone', 'Landline', 'Email', 'WeChat', 'QQ',
      'Address', 'Postcode', 'BankCard', 'LicensePlate', 'Vin', 'EngineNo', 'PropertyCert', 'SocialCard',
      'MedicalNo', 'Health'], style: 'Partial' },
  { id: 'medical', name: '医疗健康',
    desc: '病历、检查报告、医保材料：患者身份、病历号、医保卡号、年龄和就诊日期；保留诊断和检验数值供分析',
    kinds: withBase('Org', 'MedicalNo', 'SocialCard', 'Age', 'Ethnicity', 'Date', 'BankCard', 'OtherId'),
    style: 'Placeholder' },
  { id: 'finance', name: '金融保险', desc: '信贷、保险、财务材料：账户、税号、发票、保单、理赔病历号、金额和交易日期',
    kinds: withBase('Org', 'BankCard', 'CreditCode', 'TaxId', 'Invoice', 'Policy', 'BizRegNo', 'OtherId',
      'LicensePlate', 'Vin', 'MedicalNo', 'SocialCard', 'Money', 'Number', 'Date', 'Url', 'Ip'),
    style: 'Placeholder' },
  { id: 'hr', name: '人力资源', desc: '简历、劳动合同、薪资表：员工身份、年龄、民族、健康状况、工号、薪资和社保',
    kinds: withBase('Org', 'Age', 'Ethnicity', 'Health', 'Date', 'Money', 'BankCard', 'SocialCard', 'OtherId'),
    style: 'Placeholder' },
  { id: 'education', name: '教育', desc: '学生档案、成绩单、招生材料：学生和家长信息、学号、年龄、缴费账号',
    kinds: withBase('Org', 'Age', 'Ethnicity', 'Health', 'Date', 'BankCard', 'OtherId'), style: 'Placeholder' },
  { id: 'ecommerce', name: '电商客服', desc: '订单、售后、客服记录：收件人、电话、地址、订单号和支付账号',
    kinds: withBase('OtherId', 'BankCard', 'Url', 'Ip'), style: 'Placeholder' },
];

// What a fresh native side answers when a test sets nothing else. Commands not listed answer null.
export function defaultAnswers() {
  return {
    status: structuredClone(STATUS),
    take_pending_file: null,
    get_settings: structuredClone(SETTINGS),
    schemes: [structuredClone(SCHEMES), [...KINDS]],
    get_dict: '',
    mapping: [],
    detect: [],
    check_update: null,
    report_status: [],
    batch_pick_files: [],
    batch_expand: [],
    check_rules: [],
    test_rule: [],
  };
}
