"""Labelled training text: documents of many genres built from templates with slots.

A template is a line with slots in braces. Entity slots ({P}, {O}, {L} ...) are filled with
invented names, organisations and addresses and labelled; every other slot is filled with text
that must stay unlabelled (dates, numbers, roles, pseudonyms, ordinary words that begin with a
surname character). Each genre has training templates and held-out templates; the held-out ones
are used only by the evaluation, together with a different seed.

A document is a list of (text, label) pieces, label None or "PERSON", "ORG", "LOC".
"""

import random

import realtext as R
import wordlists as W

# ---- templates -------------------------------------------------------------------------------
# Slots: P Chinese person, PL list of persons, PE English person, PY romanised Chinese person,
# O organisation, OE English organisation, L address, LE English address, ROLE role word,
# TITLE title after a name, HON honorific, DEPT department, ANON pseudonym, NEG hard negative,
# D date, TM time, N number, M money, PH phone, MAIL e-mail, ID identity number, CASE case number,
# CITY city, SUR a lone surname (never an entity), EP English product phrase.

GENRES = {
    "contract": (
        [
            "甲方（出租人）：{P}",
            "乙方（承租人）：{P}",
            "甲方：{O}\n法定代表人：{P}\n地址：{L}",
            "乙方：{O}\n委托代理人：{P}，联系电话：{PH}",
            "出卖人（以下简称甲方）：{P}，身份证号码：{ID}",
            "买受人（乙方）：{P}\n住所：{L}",
            "本合同由{O}（以下简称“甲方”）与{O}（以下简称“乙方”）于{D}在{CITY}签订。",
            "甲方指定{P}为本项目对接人，乙方指定{P}为对接人。",
            "项目对接人：{P}（{PH}）",
            "乙方{ROLE}：{P}",
            "本合同一式两份，甲乙双方各执一份，自双方签字盖章之日起生效。",
            "租赁房屋位于{L}，建筑面积{N}平方米。",
            "月租金为人民币{M}元，乙方应于每月{N}日前支付。",
            "甲方（盖章）：{O}        乙方（签字）：{P}",
            "签约代表：{P}    日期：{D}",
            "担保人{P}自愿为乙方的债务提供连带责任保证。",
            "经双方协商一致，{P}作为甲方授权代表签署本协议。",
            "本协议未尽事宜，由{P}与{P}另行协商。",
            "验收由甲方{ROLE}{P}负责，验收合格后签署验收单。",
            "付款账户户名：{O}，开户行：{O}",
            "如{ANON}未按期付款，应承担违约责任。",
            "{NEG}条款：双方应遵守{NEG}规定。",
        ],
        [
            "承租方（乙方）：{P}，住址：{L}",
            "甲方授权代表：{P}；乙方授权代表：{P}",
            "本项目验收人为{P}，审核人为{P}。",
            "由{O}委派{P}担任项目经理。",
        ],
    ),
    "court": (
        [
            "原告：{P}，男，{N}年出生，汉族，住{L}。",
            "被告：{P}，女，{N}年出生，住{L}。",
            "被告：{O}，住所地{L}。\n法定代表人：{P}，该公司{TITLE}。",
            "委托诉讼代理人：{P}，{O}律师。",
            "审判长　{P}\n审判员　{P}\n人民陪审员　{P}",
            "书记员　{P}",
            "{D}\n法官助理　{P}\n书记员　{P}",
            "本院于{D}立案后，依法适用简易程序，由审判员{P}独任审理。",
            "原告{P}与被告{P}民间借贷纠纷一案，本院受理后公开开庭进行了审理。",
            "案号：{CASE}",
            "被告{ANON}经传票传唤无正当理由拒不到庭。",
            "证人{P}出庭作证，称其于{D}见到被告{P}。",
            "上述事实，有原告提交的借条、转账记录及当事人陈述在案佐证。",
            "案件受理费{M}元，由被告{P}负担。",
            "承办人：{P}  联系电话：{PH}",
            "上诉人{ANON}因与被上诉人{ANON}合同纠纷一案，不服一审判决，提起上诉。",
            "本院认为，{ANON}的行为已构成违约，应当承担相应责任。",
            "公诉机关指控，被告人{P}于{D}在{L}盗窃财物。",
        ],
        [
            "审判员：{P}  书记员：{P}",
            "第三人：{P}，住{L}，系原告之妻。",
            "执行员{P}于{D}前往被执行人住所。",
        ],
    ),
    "medical": (
        [
            "姓名：{P}  性别：男  年龄：{N}岁  科室：内科",
            "患者{P}，女，{N}岁，因“反复咳嗽{N}天”入院。",
            "主治医师：{P}  责任护士：{P}",
            "就诊医院：{O}\n就诊日期：{D}",
            "家属{P}签字同意手术。",
            "主诉：头痛{N}天。既往史：无{NEG}病史。",
            "经治医生{P}，上级医师{P}查房后指示继续观察。",
            "患者家属联系电话：{PH}，联系人：{P}（患者之子）",
            "现住址：{L}",
            "报告医生：{P}  审核医生：{P}  报告日期：{D}",
        ],
        [
            "病人{P}，男性，{N}岁，于{D}就诊。",
            "检查者：{P}，复核者：{P}",
        ],
    ),
    "hr": (
        [
            "员工姓名：{P}\n所属部门：{DEPT}\n入职日期：{D}",
            "兹证明{P}同志自{D}起在我单位{DEPT}工作。",
            "推荐人：{P}（{O}{TITLE}）",
            "面试官：{P}、{P}",
            "拟录用人员名单：{PL}",
            "经研究决定，任命{P}为{DEPT}{TITLE}。",
            "请{P}于{D}前到{DEPT}报到。",
            "以下同事获评优秀员工：{PL}。",
            "{DEPT}负责人{P}、{DEPT}负责人{P}参加会议。",
            "离职交接：由{P}接手{P}的工作。",
            "工作单位：{O}  职务：{TITLE}",
        ],
        [
            "面试评估人：{P}；人事专员：{P}",
            "本次晋升名单如下：{PL}",
        ],
    ),
    "finance": (
        [
            "投保人：{P}  被保险人：{P}  受益人：{P}",
            "户名：{P}\n账号：{N}\n开户行：{O}",
            "收款单位：{O}\n付款人：{P}\n金额：{M}元",
            "借款人{P}向出借人{P}借款人民币{M}元。",
            "报销人：{P}  审批人：{P}  财务：{P}",
            "理赔申请人{P}，出险时间{D}，出险地点{L}。",
            "经办人：{P}  复核：{P}  制单：{P}",
            "{O}{DEPT}已于{D}完成付款{M}元。",
            "本期{NEG}余额为{M}元，请于{D}前还款。",
        ],
        [
            "保单持有人：{P}，保单号：{N}",
            "汇款人：{P}；收款人：{P}；用途：货款",
        ],
    ),
    "table": (
        [
            "姓名\t部门\t电话\n{P}\t{DEPT}\t{PH}\n{P}\t{DEPT}\t{PH}",
            "序号\t姓名\t职务\t单位\n1\t{P}\t{TITLE}\t{O}\n2\t{P}\t{TITLE}\t{O}",
            "{P}\t{N}\t{M}\n{P}\t{N}\t{M}",
            "客户名称\t联系人\t地址\n{O}\t{P}\t{L}",
            "值班表：周一 {P}，周二 {P}，周三 {P}",
            "签到：{P} {P} {P} {P}",
            "项目\t负责人\t截止日期\n{NEG}\t{P}\t{D}",
            "组别\t组长\t组员\n一组\t{P}\t{P}\n二组\t{P}\t{P}",
            "部门\t姓名\t姓名\n{DEPT}\t{P}\t{P}",
        ],
        [
            "编号\t经办人\t金额\n{N}\t{P}\t{M}",
            "班级\t学生\t家长\n三年二班\t{P}\t{P}",
        ],
    ),
    "chat": (
        [
            "{P}：明天几点开会？\n{P}：下午三点，在{DEPT}会议室。",
            "{P}: 收到，我马上处理\n{P}: 好的👌",
            "[{TM}] {P}：合同我已经发你邮箱了\n[{TM}] {P}：收到，谢谢",
            "{P} {TM}\n文件改好了吗？\n{P} {TM}\n快了，{NEG}那块还要再看看",
            "@{P} 麻烦把报价单发一下",
            "{P}撤回了一条消息",
            "{P}邀请{P}加入了群聊",
            "{P}：{NEG}的事情跟{P}确认了吗？",
            "我是{P}，{O}的，想咨询一下开票的事。",
            "你好，我叫{P}，电话{PH}。",
            "转给{P}了，你问一下他。",
            "{P}说{ANON}还没回复。",
            "刚和{P}通了电话，他说周末{NEG}。",
        ],
        [
            "{P} 说：今天的会取消了\n{P} 说：收到",
            "（{TM}）{P}：报销单签完了吗",
            "找{P}拿一下钥匙，他在{L}。",
        ],
    ),
    "mail": (
        [
            "{P}您好：\n附件是本周的进度报告，请查收。\n{P}\n{O}",
            "尊敬的{P}先生：\n感谢您对我司的支持。",
            "尊敬的{P}女士：您好！",
            "亲爱的{P}：\n见信好。",
            "{P}老师：\n您好，我是{P}的家长。",
            "此致\n敬礼\n{P}\n{D}",
            "发件人：{P} <{MAIL}>\n收件人：{P}\n抄送：{P}\n主题：关于{NEG}的安排",
            "祝好，\n{P}\n{DEPT} | {O}\n电话：{PH}",
            "Hi {PE},\n\nPlease find attached the revised contract.\n\nBest regards,\n{PE}",
            "{EG} {PE},\n\n{ESENT}\n\n{ECLOSE},\n{PE}",
            "{EG} {PE},\n{ESENT}\n{ECLOSE}\n{PE}\n{ETITLE}",
            "{ECLOSE},\n{PE}\n{ETITLE}, {OE}",
            "Dear Mr. {ESUR},\n\nThank you for your email.",
            "Dear {PE},\nI hope this finds you well.",
            "Regards,\n{PE}\n{OE}\n{LE}",
            "From: {PE} <{MAIL}>\nTo: {PE}\nSubject: Meeting on {NEG}",
        ],
        [
            "{P}总：\n您好！报价单已更新。\n{P}",
            "Hello {PE},\n\nThanks for the quick reply.\n\nCheers,\n{PE}",
            "Sincerely,\n{PE}, {ETITLE}\n{OE}",
        ],
    ),
    "news": (
        [
            "{D}，{O}在{CITY}举行发布会，{TITLE}{P}出席并致辞。",
            "据{O}{TITLE}{P}介绍，今年{NEG}工作取得明显进展。",
            "{P}表示，公司将继续加大研发投入。",
            "记者{P} 通讯员{P}",
            "{CITY}市民{P}告诉记者，{NEG}已经成为生活的一部分。",
            "{O}与{O}签署战略合作协议，双方代表{P}和{P}出席签约仪式。",
            "“我们会把{NEG}做好。”{P}说。",
            "编辑：{P}  校对：{P}",
            "{P}、{P}等人参加了活动。",
            "今年{N}岁的{P}是{L}的一名居民。",
            "在{P}看来，{NEG}只是第一步。",
        ],
        [
            "（本报记者{P}）{D}，{O}正式成立。",
            "责任编辑：{P}",
            "谈到未来，{P}充满信心。",
        ],
    ),
    "list": (
        [
            "参会人员：{PL}",
            "{PL}为本次考核优秀人员。",
            "项目组成员包括{PL}。",
            "抄送：{PL}",
            "获奖名单：{PL}",
            "出席：{PL}；缺席：{P}",
            "{PL}等{N}人获得表彰。",
        ],
        [
            "本组成员：{PL}",
            "以下人员需补交材料：{PL}",
        ],
    ),
    "english": (
        [
            "{PE} joined {OE} as {ETITLE} in {EYEAR}.",
            "Please contact {PE} at {MAIL} for details.",
            "The agreement was signed by {PE} on behalf of {OE}.",
            "I spoke with {PE} yesterday about the shipment.",
            "Our office is located at {LE}.",
            "Attendees: {PE}, {PE} and {PE}.",
            "{PE} will present the quarterly results.",
            "Reviewed by: {PE}\nApproved by: {PE}",
            "Owner: {PE}\nReviewer: {PE}",
            "{ESENT} {PE} {EV}.",
            "{PE} and {PE} {EV}.",
            "Prepared by {PE}; reviewed by {PE}.",
            "Please forward this to {PE} and {PY}.",
            "The meeting with {PY} from {OE} went well.",
            "The {NEGE} report is due next week.",
            "Thank you for your order. Your invoice number is {N}.",
        ],
        [
            "According to {PE}, the project is on schedule.",
            "Approved by: {PE}",
            "cc {PE}, {PE}",
        ],
    ),
    "mixed": (
        [
            "请联系{PE}（{OE}）确认交期。",
            "今天和{PE}开了个会，他说{NEG}没问题。",
            "{P}（{PY}）负责海外业务。",
            "客户{PE}下周来{CITY}参观工厂。",
            "Contact: {P}, {PH}",
            "英文名：{PE}  中文名：{P}",
            "{P} Manager, {OE}",
        ],
        [
            "外方代表{PE}与中方代表{P}共同签字。",
            "Owner: {P}；Reviewer: {PE}",
        ],
    ),
    "form": (
        [
            "申请人：{P}\n身份证号：{ID}\n联系地址：{L}",
            "紧急联系人：{P}  关系：父子  电话：{PH}",
            "监护人：{P}\n学生姓名：{P}\n就读学校：{O}",
            "填表人：{P}    填表日期：{D}",
            "车主：{P}  车牌号：粤B{N}",
            "房屋坐落：{L}\n权利人：{P}",
            "开票单位：{O}\n纳税人识别号：{N}",
            "收货人：{P}，{PH}，{L}",
            "寄件人：{P}（{CITY}）",
            "单位名称：{O}\n单位地址：{L}",
            "{ROLE}（签字）：{P}",
            "{ROLE}：{P}    {ROLE}：{P}",
            "送达地址：{L}，收件人：{P}",
        ],
        [
            "业主姓名：{P}，房号：{L}",
            "报名人：{P}；指导老师：{P}",
            "审批：{P}  {D}",
        ],
    ),
    "prose": (
        [
            "{P}{V}。",
            "{P}{V}，{P}{V}。",
            "随后，{P}{V}。",
            "据{P}回忆，当时{P}{V}。",
            "{TITLE}{P}{V}。",
            "{P}与{P}{V}。",
            "{O}{OV}。",
            "{O}{OV}，由{P}{V}。",
            "当天下午，{P}{V}，{P}也{V}。",
            "{P}是{O}的{TITLE}，{V}。",
            "事后{P}{V}，并称{ANON}{V}。",
            "{P}的妻子{P}{V}。",
            "他对{P}说：“{NEG}的事你{V}。”",
            "经{P}介绍，{P}{V}。",
            "{CITY}的{P}{V}。",
            "{OPEN}，{P}{V}。",
            "{OPEN}，{NEG}{V}。",
            "{P}{V}。\n{OPEN}，{P}{V}。",
        ],
        [
            "谈到未来，{P}充满信心。",
            "{P}告诉我们，{P}{V}。",
        ],
    ),
    "negative": (
        [
            "{NEG}和{NEG}是今年的重点。",
            "请{ANON}于{D}前补交材料。",
            "{SUR}先生已经离开了。",
            "各位{TITLE}：会议改到{TM}。",
            "{TITLE}和{TITLE}均已到场。",
            "{NEG}的{NEG}需要尽快确认。",
            "今天{NEG}，大家都很{NEG}。",
            "请各部门{ROLE}于{D}前提交材料。",
            "由{ROLE}签字确认后交{DEPT}存档。",
            "{ANON}、{ANON}均已到案。",
            "本周{NEG}共计{M}元。",
            "联系电话：{PH}；邮箱：{MAIL}",
            "我们使用{NEG}处理日常工作。",
            "{CITY}今天有雨，气温{N}度。",
            "订单号{N}已发货，预计{D}送达。",
            "{SUR}总说这个方案可以。",
            "小{SUR}和老{SUR}都同意。",
            "{NEGE} and {NEGE} are both ready.",
            "{NEG}、{NEG}和{NEG}都很重要。",
            "{NEG}和{NEG}{V}。",
            "{TITLE}{V}。",
            "大家{V}。",
            "{NEG}{V}，{NEG}也{V}。",
            "部门：{DEPT}\n职务：{TITLE}\n日期：{D}",
            "备注：{NEG}\n状态：已完成",
            "审核意见：同意。\n{ROLE}：（签字）",
            "{ROLE}：\n{ROLE}：\n日期：",
            "{SUR}某某于{D}到{DEPT}办理手续。",
            "{TITLE}：请查收附件。",
            "规格：{N}mm  数量：{N}  单价：{M}",
            "本{NEG}适用于{CITY}地区。",
        ],
        [
            "{NEG}方面还有{N}项工作。",
            "{ANON}与{ANON}因{NEG}发生纠纷。",
            "请{TITLE}审阅{NEG}。",
        ],
    ),
}

GENRES.update(R.NEW_GENRES)

# Sentence openers, many of them beginning with a surname character.
OPENERS = ["谈及此事", "说到这里", "关于这一点", "对此", "随后", "于是", "接着", "同时", "何况如此",
           "常言道", "高兴的是", "万一如此", "方才", "应该说", "经查明", "明确的是", "任何时候",
           "时至今日", "曾经", "宁可如此", "展望明年", "回顾过去", "总的来看", "据了解", "值得一提的是",
           "面对困难", "提到此事", "包括此次", "程序上", "金额方面", "周末期间", "常规情况下",
           "王牌产品方面", "白天", "晚上", "江边", "黄昏时分", "温馨提示", "申请期间", "安全起见"]
VERBS = ["充满信心", "表示", "认为", "指出", "强调", "介绍", "负责此事", "说", "称", "要求赔偿", "提出异议",
         "参加了会议", "出席", "签字确认", "确认无误", "回复了邮件", "发来文件", "送来材料", "报告了情况",
         "申请延期", "承认错误", "主持会议", "带领团队", "获得表彰", "成为负责人", "担任组长", "留下电话",
         "来到现场", "离开公司", "打电话给我", "发现问题", "看到了通知", "建议推迟", "决定辞职", "希望尽快解决",
         "已经到了", "正在处理", "拿走了钥匙", "拿到了合同", "同意了", "充当中间人", "收到货款", "支付了定金",
         "明确拒绝", "高兴地说", "立即报警", "亲自到场", "多次催促", "信守承诺", "和我联系", "等人到场",
         "向法院起诉", "将款项转出", "把文件交给了我", "被公司辞退", "为此道歉", "对此不满", "也在场", "还没回复",
         "在会上发言", "于当日离开", "自愿承担责任", "因病请假", "未到场", "已签收", "应当赔偿", "可以作证"]
ORG_VERBS = ["委派专人跟进", "决定", "发布公告", "召开会议", "表示", "正式成立", "负责施工", "提供担保",
             "中标", "被列为被执行人", "与我方合作", "向法院起诉", "已付款", "派员参加", "出具证明"]
EN_GREETINGS = ["Hi", "Hello", "Dear", "Hey", "Good morning", "Dear Mr.", "Dear Ms.", "Dear Dr."]
EN_CLOSINGS = ["Best regards", "Regards", "Kind regards", "Thanks", "Cheers", "Sincerely", "Best",
               "Many thanks", "Yours sincerely", "Thank you"]
EN_SENTENCES = ["Thank you for your email.", "Please see the attached file.", "Thanks for the quick reply.",
                "Let me know if you have any questions.", "I hope this finds you well.",
                "The invoice has been paid.", "Please review the contract by Friday."]
# More of what an English business mail says around its names (drawn with `wide`): capitalised
# words that are no names (months, days, products, places, job titles, sign-offs).
EN_SENTENCES_MORE = [
    "Our Purchasing Manager will confirm the PO by Monday.", "The shipment left Yantian Port on Tuesday.",
    "Could you resend the PDF? The link on Google Drive has expired.", "Happy Chinese New Year!",
    "We will be closed for the Golden Week holiday from October 1 to 7.",
    "Please use the new Purchase Order template in SAP.", "The Sales Director approved the discount.",
    "I'm out of office until Wednesday with limited access to email.",
    "Attached please find the Commercial Invoice and Packing List.",
    "The Canton Fair starts next week; see you at Booth 12.1 B05.", "Noted with thanks.",
    "Please arrange the T/T payment before the ETD.", "The QC report from the factory is attached.",
    "Sorry for the late reply, I was travelling in Vietnam.", "Kindly find the revised quotation below.",
    "FOB Ningbo, 30% deposit, balance against B/L copy.", "All prices are in USD and valid until March 31.",
    "Merry Christmas and Happy New Year to you and your family!", "Looking forward to your reply.",
    "The Finance Department needs the original receipts.", "Human Resources will send the offer letter.",
    "Our Customer Service team is available Monday to Friday, 9am to 6pm.",
    "Please sign and return the NDA at your earliest convenience.",
    "The meeting room on Level 5 is booked from 2pm.", "This email and any attachments are confidential.",
    "The Board approved the Annual Report on Thursday.", "We moved the kick-off call to Zoom.",
    "Please update the Excel sheet with the April figures.", "The Head of Operations is copied here.",
]
EN_VERBS = ["will call you tomorrow", "has approved the budget", "joined the meeting", "signed the contract",
            "sent the invoice", "is on leave this week", "will follow up"]
ENGLISH_NEG = ["quarterly", "budget", "project", "shipment", "invoice", "contract", "marketing",
               "sales", "annual", "product", "review", "design", "delivery", "payment", "service",
               "support", "training", "compliance", "audit", "planning", "Apple", "Windows",
               "Excel", "Office", "Monday", "Friday", "January", "March", "China", "Shenzhen"]
EN_TITLES = ["Sales Manager", "Project Manager", "CEO", "CFO", "Director of Operations",
             "Senior Engineer", "Account Manager", "Legal Counsel", "HR Manager", "Consultant"]


PERSON_SLOTS = {"PG": "person_given", "PW": "person_wordlike", "PM": "person_minority",
                "PC": "person_compound", "PEC": "person_en_chinese", "PEG": "person_en_given",
                "PAD": "person_padded"}
ORG_SLOTS = {"OS": "org_short", "OU": "org_uni", "OSH": "org_shop", "OE2": "org_en2", "OSC": "org_school",
             "OL": "org_local", "OA": "org_alias", "OCL": "org_studio", "BB": "bank_branch",
             "OEB": "org_en_bare"}


class Generator:
    def __init__(self, seed, held_out=False, later=False, more=False, wide=False, orgs=False,
                 words=False):
        """`more` adds the genres of R.NEW_GENRES_2 and line ends inside names; without it the
        documents are exactly those drawn before they were written (the benchmark's). `wide` adds
        R.NEW_GENRES_3 and draws names from the wider word lists, so no list is learnt by heart.
        `orgs` adds R.NEW_GENRES_4, organisations as daily business names them. `words` now and
        then sets an ordinary word where a name stood (left unlabelled) and draws hard negatives
        from a wide dictionary, so a name's place alone never makes a word a name; its draws come
        from a generator of their own, so every other draw stays as it was."""
        self.r = random.Random(seed)
        self.words = None
        if words:
            self.words = [w for w in W.common_words() if w not in R.WORD_NAMES]
            self.wr = random.Random(seed * 1009 + 17)
        self.alias = None
        self.held_out = held_out
        self.more = more
        self.genres = dict(GENRES)
        if more:
            self.genres.update(R.NEW_GENRES_2)
        self.wide = wide
        if wide:
            self.genres.update(R.NEW_GENRES_3)
        if orgs:
            self.genres.update(R.NEW_GENRES_4)
        if later:
            for g, (after, extra) in R.LATER_TEMPLATES.items():
                train = list(self.genres[g][0])
                at = train.index(after) + 1
                self.genres[g] = (train[:at] + extra + train[at:], self.genres[g][1])

    # ---- entity fillers ----------------------------------------------------------------------
    def person(self):
        r = self.r
        y = r.random()
        if y < 0.06:
            return self.person_compound()
        if y < 0.12:
            return self.person_minority()
        if y < 0.17:
            return self.person_wordlike()
        x = r.random()
        if x < 0.80:
            sur = r.choice(W.COMMON_SURNAMES)
        elif x < 0.96:
            sur = r.choice(W.SURNAMES)
        else:
            sur = r.choice(W.DOUBLE_SURNAMES)
        n = 1 if r.random() < 0.35 else 2
        # Names are drawn with a skew towards the frequent characters.
        given = "".join(W.GIVEN_CHARS[min(int(r.expovariate(1 / 60)), len(W.GIVEN_CHARS) - 1)]
                        for _ in range(n))
        return sur + given

    def person_compound(self):
        r = self.r
        return r.choice(R.COMPOUND_SURNAMES) + "".join(
            r.choice(W.GIVEN_CHARS[:150]) for _ in range(1 if r.random() < 0.4 else 2))

    def person_minority(self):
        r = self.r
        x = r.random()
        if x < 0.35:
            name = r.choice(R.UYGHUR_PARTS) + r.choice(R.UYGHUR_TAILS)
            if r.random() < 0.4:
                name += r.choice(["·", "•", "・", ""]) + r.choice(R.UYGHUR_PARTS) + r.choice(R.UYGHUR_TAILS)
            return name
        if x < 0.65:
            return r.choice(R.TIBETAN) + (r.choice(R.TIBETAN) if r.random() < 0.7 else "")
        return r.choice(R.MONGOL) + (r.choice(R.MONGOL) if r.random() < 0.4 else "")

    def person_wordlike(self):
        r = self.r
        if r.random() < 0.5:
            return r.choice(list(R.WORD_NAMES))
        return r.choice(W.COMMON_SURNAMES) + r.choice(R.WORD_GIVEN)

    def person_given(self):
        """A given name alone, as friends and colleagues write it."""
        r = self.r
        if self.wide:
            y = r.random()
            if y < 0.15:
                # How colleagues call each other: 老谢, 小周, 阿芳.
                return r.choice(R.NICK_PREFIX) + r.choice(W.COMMON_SURNAMES)
            if y < 0.18:
                c = r.choice(W.GIVEN_CHARS[:200])
                return c + c
            if y < 0.20:
                return r.choice(W.GIVEN_CHARS[:200]) + r.choice(R.NICK_SUFFIX)
            if y < 0.21:
                return "大" + r.choice(W.COMMON_SURNAMES)
        x = r.random()
        if x < 0.25:
            return r.choice(R.GIVEN_ALONE_PREFIX) + r.choice(W.GIVEN_CHARS[:120])
        if x < 0.35:
            return r.choice(R.TIBETAN + R.MONGOL)
        c = W.GIVEN_CHARS
        return r.choice(c[:200]) + r.choice(c[:200])

    def person_padded(self):
        """Two-character names padded to three, as forms and rosters print them."""
        r = self.r
        name = r.choice(W.COMMON_SURNAMES) + r.choice(W.GIVEN_CHARS[:150])
        if r.random() < 0.75:
            return name[0] + r.choice(["  ", "  ", "\u3000", " ", "\u3000\u3000"]) + name[1]
        return self.person()

    def person_en_given(self):
        r = self.r
        if self.wide and r.random() < 0.4:
            return r.choice(R.EN_GIVEN_MORE)
        return r.choice(R.EN_GIVEN_EXTRA if r.random() < 0.5 else W.EN_GIVEN)

    def person_en_chinese(self):
        """English and romanised names of Chinese people: Kevin Chan, ZHAO Yiming, Liu Dehua."""
        r = self.r
        given = r.choice(W.PINYIN_SYLLABLES).capitalize()
        if r.random() < 0.6:
            given += r.choice(W.PINYIN_SYLLABLES)
        sur = r.choice(W.PINYIN_SURNAMES)
        x = r.random()
        if x < 0.3:
            return self.person_en_given() + " " + r.choice(R.CANTONESE_SURNAMES + W.PINYIN_SURNAMES)
        if x < 0.45:
            return sur.upper() + " " + given
        if x < 0.75:
            return sur + " " + given
        if x < 0.9:
            return given + " " + sur
        return r.choice(R.CANTONESE_SURNAMES) + " " + r.choice(W.PINYIN_SYLLABLES).capitalize() + " " + \
            r.choice(W.PINYIN_SYLLABLES).capitalize()

    def person_both(self):
        """Chen Jing (Vicky), 陈静（Vicky）: two names of one person."""
        r = self.r
        first = self.person_en_chinese() if r.random() < 0.6 else self.person()
        open_, close = (" (", ")") if first.isascii() or r.random() < 0.5 else ("（", "）")
        return [(first, "PERSON"), (open_, None), (self.person_en_given(), "PERSON"), (close, None)]

    def org_short(self):
        """Trade names as running text writes them: 舟山顺通物流, 恒发建材."""
        r = self.r
        x = r.random()
        tails = R.TRADE_TAILS + R.TRADE_TAILS_MORE if self.wide else R.TRADE_TAILS
        self.alias = self.trade()
        name = self.alias + r.choice(tails)
        if x < 0.45:
            return r.choice(W.CITIES + [c[:2] for c in W.COUNTIES]) + name
        return name

    def org_shop(self):
        r = self.r
        if self.wide and r.random() < 0.45:
            stem = r.choice(R.SHOP_STEMS) if r.random() < 0.5 else self.trade()
            self.alias = stem
            name = stem + r.choice(["", "", "坊", "轩", "阁", "记", "皇", "王"]) + r.choice(R.SHOP_TAILS_MORE)
            if r.random() < 0.3:
                name = r.choice(W.CITIES + R.SHOP_STEMS) + name
            if r.random() < 0.3:
                name += r.choice(["（", "("]) + r.choice(R.SHOP_BRANCH) + r.choice(["）", ")"])
            return name
        self.alias = r.choice(W.COMMON_SURNAMES) + r.choice(["记", "家", "氏", "姐", "师傅"])
        name = self.alias + r.choice(R.SHOP_TYPES)
        if r.random() < 0.5:
            name += r.choice(["（", "("]) + r.choice(R.SHOP_BRANCH) + r.choice(["）", ")"])
        return name

    def org_en2(self):
        r = self.r
        if self.wide and r.random() < 0.5:
            words = " ".join(r.choice(R.EN_ORG_WORDS_MORE + R.EN_ORG_WORDS) for _ in range(r.randint(1, 2)))
            kinds = " ".join(r.choice(R.EN_ORG_KINDS_MORE + R.EN_ORG_KINDS) for _ in range(r.randint(1, 2)))
            return words + " " + kinds + " " + r.choice(R.EN_ORG_FORMS_MORE + R.EN_ORG_FORMS)
        words = r.choice(R.EN_ORG_WORDS)
        if r.random() < 0.5:
            words += " " + r.choice(R.EN_ORG_WORDS + W.EN_CITIES)
        return words + " " + r.choice(R.EN_ORG_KINDS) + (" " + r.choice(R.EN_ORG_FORMS) if r.random() < 0.8 else "")

    def address_en2(self):
        r = self.r
        if self.wide and r.random() < 0.4:
            # Hong Kong and Singapore forms: flat and floor first, the building's name, the district.
            flat = r.choice([f"Flat {r.choice('ABCDEFGH')}, ", f"Room {r.randint(1, 30)}{r.randint(1, 20):02d}, ",
                             f"Unit {r.randint(1, 30)}{r.randint(1, 20):02d}, ", ""])
            if r.random() < 0.25:
                return f"{r.choice(['Shop', 'Block', 'Flat', 'Unit'])} {r.randint(1, 40)}, " + \
                    r.choice(["G/F, ", f"{r.randint(1, 30)}/F, ", ""]) + r.choice(R.EN_HK_ESTATES) + \
                    ", " + r.choice(R.EN_HK_AREAS)
            building = f"{r.choice(R.EN_ORG_WORDS_MORE + R.EN_STREET_WORDS)} {r.choice(R.EN_BUILDINGS)}"
            street = f"{r.randint(1, 399)} {r.choice(R.EN_STREET_WORDS)} {r.choice(R.EN_STREET_KINDS)}"
            return f"{flat}{r.randint(1, 40)}/F, {building}, {street}, {r.choice(R.EN_HK_AREAS)}"
        street = f"{r.randint(1, 2999)} {r.choice(R.EN_STREET_WORDS)} {r.choice(R.EN_STREET_KINDS)}"
        if r.random() < 0.3:
            street = f"Unit {r.randint(1, 30)}{r.randint(1, 20):02d}, {r.randint(1, 40)}/F, " + street
        return street + ", " + r.choice(R.EN_PLACES)

    def org_local(self):
        """Local offices and units as their neighbours name them: 石岩街道办, 高新区市场监管局."""
        r = self.r
        place = r.choice(R.LOCAL_PLACES + W.CITIES + [c[:2] for c in W.COUNTIES] + [d[:-1] for d in W.DISTRICTS])
        if r.random() < 0.4:
            place += r.choice(["区", "县", "镇", "乡", "街道", "村"])
        return place + r.choice(R.LOCAL_UNITS)

    def org_alias(self):
        """The trade name of the last organisation named in full, standing for it from then on."""
        alias = self.alias or self.trade()
        return alias if self.r.random() < 0.85 else alias + "公司"

    def org_studio(self):
        r = self.r
        x = r.random()
        if x < 0.3:
            stem = r.choice(W.COMMON_SURNAMES) + r.choice(["记", "家", "姐", "哥", "氏"])
        elif x < 0.5:
            stem = r.choice(["小", "阿", "老"]) + r.choice(W.COMMON_SURNAMES + R.WORD_GIVEN)
        elif x < 0.75:
            stem = self.trade()
        else:
            stem = r.choice(R.SHOP_STEMS)
        self.alias = stem
        name = stem + r.choice(R.STUDIO_TAILS)
        if r.random() < 0.2:
            name = r.choice(W.CITIES + R.LOCAL_PLACES) + name
        if r.random() < 0.15:
            name += r.choice(["（", "("]) + r.choice(R.SHOP_BRANCH) + r.choice(["）", ")"])
        return name

    def bank_branch(self):
        r = self.r
        place = r.choice(R.LOCAL_PLACES + W.CITIES + [d[:-1] for d in W.DISTRICTS])
        head = r.choice(R.BANK_SHORT)
        if r.random() < 0.3:
            head += r.choice(W.CITIES) + "分行"
        return head + place + r.choice(R.BANK_BRANCH_TAILS)

    def org_en_bare(self):
        """English firms named without a company form, as colleagues write them."""
        r = self.r
        words = " ".join(r.choice(R.EN_ORG_WORDS_MORE + R.EN_ORG_WORDS + W.EN_CITIES)
                         for _ in range(r.randint(1, 2)))
        name = words + " " + r.choice(R.EN_ORG_BARE_KINDS)
        if r.random() < 0.2:
            name += " " + r.choice(R.EN_ORG_FORMS_MORE + R.EN_ORG_FORMS)
        return name.strip()

    def org_school(self):
        """Schools as locals call them: 清远一中, 城关实验小学."""
        r = self.r
        place = r.choice(W.CITIES + [c[:2] for c in W.COUNTIES])
        if r.random() < 0.7:
            return place + r.choice(R.SCHOOL_SHORT_TAILS)
        return self.org()

    def org_uni(self):
        return self.r.choice(R.UNI_SHORT) if self.r.random() < 0.6 else self.org()

    def anon(self):
        r = self.r
        return r.choice(W.COMMON_SURNAMES) + r.choice(R.ANON_TAILS)

    def person_en(self):
        r = self.r
        if self.wide and r.random() < 0.35:
            y = r.random()
            if y < 0.25:
                return r.choice(R.SEA_NAMES)
            if y < 0.45:
                # Hokkien and Cantonese romanisations: surname first, two syllables after it.
                # Now and then the second syllable in lower case (Ka chee).
                if r.random() < 0.2:
                    sur = r.choice(R.CANTONESE_SURNAMES + ["Tan", "Ong", "Goh", "Teo", "Koh", "Chua", "Lim"])
                    return f"{sur} {r.choice(R.SEA_GIVEN_PARTS)} {r.choice(R.SEA_GIVEN_PARTS).lower()}"
                sur = r.choice(R.CANTONESE_SURNAMES + ["Tan", "Ong", "Goh", "Teo"])
                return f"{sur} {r.choice(R.SEA_GIVEN_PARTS)} {r.choice(R.SEA_GIVEN_PARTS)}"
            return r.choice(W.EN_GIVEN + R.EN_GIVEN_MORE) + " " + r.choice(R.EN_SURNAMES_MORE + R.CANTONESE_SURNAMES)
        x = r.random()
        if x < 0.6:
            return r.choice(W.EN_GIVEN) + " " + r.choice(W.EN_SURNAMES)
        if x < 0.75:
            return r.choice(W.EN_GIVEN)
        if x < 0.9:
            return r.choice(W.EN_GIVEN) + " " + r.choice("ABCDEHJKLMPRSTW") + ". " + r.choice(W.EN_SURNAMES)
        return r.choice(W.EN_SURNAMES)

    def person_py(self):
        r = self.r
        sur = r.choice(W.PINYIN_SURNAMES)
        given = r.choice(W.PINYIN_SYLLABLES).capitalize()
        if r.random() < 0.5:
            given += r.choice(W.PINYIN_SYLLABLES)
        return f"{sur} {given}" if r.random() < 0.8 else f"{given} {sur}"

    def region(self):
        r = self.r
        x = r.random()
        if x < 0.4:
            return r.choice(W.CITIES) + "市"
        if x < 0.6:
            return r.choice(W.PROVINCES)
        if x < 0.75:
            return r.choice(W.REGION_NAMES)
        return ""

    def trade(self):
        r = self.r
        n = 2 if r.random() < 0.85 else 3
        return "".join(r.choice(W.TRADE_CHARS) for _ in range(n))

    def org(self):
        r = self.r
        x = r.random()
        if x < 0.55:
            name = self.region() + self.trade() + r.choice(W.INDUSTRIES) + r.choice(W.COMPANY_FORMS)
            if r.random() < 0.15:
                name += r.choice(W.CITIES) + "分公司"
            return name
        if x < 0.65:
            return (r.choice(W.CITIES) + "市" if r.random() < 0.6 else r.choice(W.CITIES)) + \
                r.choice(W.HOSPITAL_FORMS)
        if x < 0.75:
            return r.choice(W.SCHOOL_STEMS) + r.choice(["大学", "学院", "职业技术学院", "中学", "小学"])
        if x < 0.83:
            return r.choice(W.PROVINCES) + r.choice(W.LAWFIRM_STEMS) + "律师事务所"
        if x < 0.92:
            bank = r.choice(["中国建设银行", "中国工商银行", "招商银行", "中国银行", "交通银行", "兴业银行",
                             "平安银行", "浦发银行"])
            return bank + r.choice(W.CITIES) + r.choice(["分行", "支行", ""]) + \
                (r.choice(W.DISTRICTS)[:-1] + "支行" if r.random() < 0.3 else "")
        return self.trade() + r.choice(W.INDUSTRY_WORDS) + r.choice(W.ORG_SUFFIXES[:40])

    def org_en(self):
        r = self.r
        return r.choice(W.EN_ORG_STEMS) + " " + r.choice(W.EN_ORG_TAILS)

    def address(self):
        r = self.r
        parts = []
        if r.random() < 0.6:
            parts.append(r.choice(W.PROVINCES) + ("省" if r.random() < 0.8 else ""))
        city = r.choice(W.CITIES)
        parts.append(city + "市")
        if r.random() < 0.2:
            parts = [parts[-1], r.choice(W.COUNTIES)]
        else:
            parts.append(r.choice(W.DISTRICTS))
        x = r.random()
        if x < 0.15:
            parts.append(r.choice(W.TOWNS) + r.choice(W.VILLAGES) + f"{r.randint(1, 12)}组{r.randint(1, 99)}号")
        else:
            if r.random() < 0.3:
                parts.append(r.choice(W.TOWNS))
            parts.append(r.choice(W.ROAD_STEMS) + r.choice(W.ROAD_TYPES) + f"{r.randint(1, 999)}号")
            if r.random() < 0.5:
                parts.append(r.choice(W.ESTATES))
            if r.random() < 0.6:
                parts.append(f"{r.randint(1, 30)}栋" + (f"{r.randint(1, 6)}单元" if r.random() < 0.4 else "") +
                             f"{r.randint(1, 33)}{r.randint(1, 9):02d}室")
        # Some addresses are written from the district or the road on.
        if r.random() < 0.25:
            parts = parts[1:]
        return "".join(parts)

    def address_en(self):
        r = self.r
        return f"{r.randint(1, 999)} {r.choice(W.EN_STREETS)}, {r.choice(W.EN_CITIES)}"

    def person_list(self):
        r = self.r
        names = [self.person() for _ in range(r.randint(2, 5))]
        sep = r.choice(["、", "、", "，", " "])
        pieces = []
        for i, n in enumerate(names):
            if i:
                pieces.append((("和" if r.random() < 0.5 else sep) if i == len(names) - 1 else sep, None))
            pieces.append((n, "PERSON"))
        return pieces

    # ---- unlabelled fillers ------------------------------------------------------------------
    def date(self):
        r = self.r
        y, m, d = r.randint(2015, 2026), r.randint(1, 12), r.randint(1, 28)
        if r.random() < 0.2:
            return r.choice(["周一", "周二", "周三", "周四", "周五", "周六", "周日", "星期一", "星期三",
                             "星期五", "下周一", "本周五", "月底", "明天上午", "今天下午", "次日"])
        return r.choice([f"{y}年{m}月{d}日", f"{y}-{m:02d}-{d:02d}", f"{y}/{m}/{d}", f"{m}月{d}日"])

    def filler(self, slot):
        r = self.r
        if slot == "D":
            return self.date()
        if slot == "TM":
            return f"{r.randint(7, 22)}:{r.randint(0, 59):02d}"
        if slot == "N":
            return str(r.randint(1, 99999) if r.random() < 0.7 else r.randint(1, 99))
        if slot == "M":
            return f"{r.randint(100, 999999):,}" if r.random() < 0.5 else str(r.randint(100, 99999))
        if slot == "PH":
            return "1" + r.choice("3456789") + "".join(r.choice("0123456789") for _ in range(9))
        if slot == "MAIL":
            return "".join(r.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(r.randint(3, 8))) + \
                r.choice(["@example.com", "@163.com", "@qq.com", "@corp.cn"])
        if slot == "ID":
            return "".join(r.choice("0123456789") for _ in range(17)) + r.choice("0123456789X")
        if slot == "CASE":
            return f"（{r.randint(2015, 2025)}）{r.choice('粤京沪浙苏川')}{r.randint(1, 9999):04d}" \
                   f"{r.choice(['民初', '民终', '刑初', '执'])}{r.randint(1, 9999)}号"
        if slot == "CITY":
            return r.choice(W.CITIES)
        if slot == "ROLE":
            return r.choice(W.ROLES)
        if slot == "TITLE":
            return r.choice(W.TITLES)
        if slot == "HON":
            return r.choice(W.HONORIFICS)
        if slot == "DEPT":
            return r.choice(W.DEPARTMENTS)
        if slot == "ANON":
            return r.choice(W.ANON)
        if slot == "NEG":
            w = r.choice(W.HARD_NEGATIVES) if r.random() < 0.7 else r.choice(W.NON_NAME_WORDS)
            if self.words and self.wr.random() < 0.5:
                w = self.wr.choice(self.words)
            return w
        if slot == "NEGE":
            return r.choice(ENGLISH_NEG)
        if slot == "SUR":
            return r.choice(W.COMMON_SURNAMES)
        if slot == "ETITLE":
            return r.choice(EN_TITLES)
        if slot == "OPEN":
            return r.choice(OPENERS)
        if slot == "V":
            return r.choice(VERBS)
        if slot == "OV":
            return r.choice(ORG_VERBS)
        if slot == "EG":
            return r.choice(EN_GREETINGS)
        if slot == "ECLOSE":
            return r.choice(EN_CLOSINGS)
        if slot == "ESENT":
            if self.wide and r.random() < 0.5:
                return r.choice(EN_SENTENCES_MORE)
            return r.choice(EN_SENTENCES)
        if slot == "EV":
            return r.choice(EN_VERBS)
        if slot == "EYEAR":
            return str(r.randint(2005, 2025))
        if slot == "ESUR":
            return r.choice(W.EN_SURNAMES)
        if slot == "HIST":
            return r.choice(R.HISTORICAL)
        if slot == "BRAND":
            return r.choice(R.BRANDS)
        if slot == "DISH":
            return r.choice(R.DISHES)
        if slot == "PLACE":
            return r.choice(R.PLACES)
        if slot == "INST":
            return r.choice(R.INSTITUTIONS)
        if slot == "TERM":
            return r.choice(R.CONTRACT_TERMS)
        if slot == "ANON2":
            return self.anon()
        if slot == "ANON3":
            return r.choice(["某公司", "某单位", "某厂", "某医院", "某某公司", "某学校"])
        if slot == "WNEG":
            return r.choice(r.choice(list(R.WORD_NAMES.values())))
        if slot == "ETS":
            return r.choice(R.EN_TITLES_SHORT)
        if slot == "R2":
            return r.choice(R.ROLES_PLAIN)
        if slot == "NL":
            return r.choice(R.NAME_LEFT)
        if slot == "NR":
            return r.choice(R.NAME_RIGHT)
        if slot == "HC":
            return r.choice(R.HIST_CONTEXT).replace("{HIST}", r.choice(R.HISTORICAL))
        if slot == "EBRAND":
            return r.choice(R.EN_BRANDS)
        if slot == "ECITY":
            return r.choice(W.EN_CITIES)
        if slot == "GEN":
            return r.choice(R.GENERIC_UNITS)
        raise KeyError(slot)

    def fill(self, template):
        pieces = []
        i = 0
        while i < len(template):
            j = template.find("{", i)
            if j < 0:
                pieces.append((template[i:], None))
                break
            if j > i:
                pieces.append((template[i:j], None))
            k = template.index("}", j)
            slot = template[j + 1:k]
            if slot == "P":
                pieces.append((self.person(), "PERSON"))
            elif slot == "PE":
                pieces.append((self.person_en(), "PERSON"))
            elif slot == "PY":
                pieces.append((self.person_py(), "PERSON"))
            elif slot in PERSON_SLOTS:
                pieces.append((getattr(self, PERSON_SLOTS[slot])(), "PERSON"))
            elif slot == "PCE":
                pieces.extend(self.person_both())
            elif slot in ORG_SLOTS:
                pieces.append((getattr(self, ORG_SLOTS[slot])(), "ORG"))
            elif slot == "LE2":
                pieces.append((self.address_en2(), "LOC"))
            elif slot == "ESUR":
                pieces.append((self.filler(slot), "PERSON"))
            elif slot == "PL":
                pieces.extend(self.person_list())
            elif slot == "O":
                pieces.append((self.org(), "ORG"))
            elif slot == "OE":
                pieces.append((self.org_en(), "ORG"))
            elif slot == "L":
                pieces.append((self.address(), "LOC"))
            elif slot == "LE":
                pieces.append((self.address_en(), "LOC"))
            else:
                pieces.append((self.filler(slot), None))
            i = k + 1
        if self.words:
            pieces = [self.word_for_name(t, label) for t, label in pieces]
        if not self.more:
            return pieces
        if self.wide:
            pieces = [self.padded(t) if label == "PERSON" else (t, label) for t, label in pieces]
        return [self.wrapped(t, label) if label in ("PERSON", "ORG") else (t, label) for t, label in pieces]

    def word_for_name(self, text, label):
        """Now and then an ordinary word where a Chinese name or organisation stood: chat lines
        open with 门卫 or 外卖小哥, people buy 烟花 and look for 商家."""
        if label not in ("PERSON", "ORG") or not W.all_han(text):
            return (text, label)
        if self.wr.random() < (0.11 if label == "PERSON" else 0.045):
            return (self.wr.choice(self.words), None)
        return (text, label)

    def padded(self, text):
        """Now and then a two-character name padded to the width of three, wherever it stands:
        forms, tables and letters print names so, not only rosters."""
        r = self.r
        han = W.all_han(text)
        if han and r.random() < 0.07:
            if len(text) == 2:
                return (text[0] + r.choice(["  ", "\u3000", " ", "  ", "\u3000"]) + text[1], "PERSON")
            if len(text) == 3 and text[:2] in R.COMPOUND_SURNAMES:
                return (text[:2] + r.choice(["\u3000", " ", "  "]) + text[2], "PERSON")
        return (text, "PERSON")

    def wrapped(self, text, label):
        """Now and then a line end inside a Chinese name, as text pasted from a PDF has it."""
        r = self.r
        if len(text) >= 2 and not text.isascii() and "\n" not in text and r.random() < 0.015:
            at = r.randint(1, len(text) - 1)
            return (text[:at] + r.choice(["\n", "\r\n", "\n "]) + text[at:], label)
        return (text, label)

    def document(self):
        """One document: a few lines of one genre, sometimes with a line of another."""
        r = self.r
        genres = self.genres
        genre = r.choice(list(genres))
        train, held = genres[genre]
        pool = held if self.held_out else train
        pieces = []
        for n in range(r.randint(1, 5)):
            if n:
                pieces.append((r.choice(["\n", "\n", "", " ", "\n\n"]), None))
            g = genre if r.random() < 0.8 else r.choice(list(genres))
            t = r.choice(genres[g][1] if self.held_out else genres[g][0]) if g != genre else r.choice(pool)
            pieces.extend(self.fill(t))
        return genre, pieces


def to_text(pieces):
    """Text and entity list [(start, end, type)] in characters."""
    text, ents = [], []
    pos = 0
    for t, label in pieces:
        if label:
            ents.append((pos, pos + len(t), label))
        text.append(t)
        pos += len(t)
    return "".join(text), ents


if __name__ == "__main__":
    import sys
    g = Generator(int(sys.argv[1]) if len(sys.argv) > 1 else 1, held_out=len(sys.argv) > 2)
    for _ in range(8):
        genre, p = g.document()
        text, ents = to_text(p)
        print("==", genre, [(text[s:e], k) for s, e, k in ents])
        print(text)
