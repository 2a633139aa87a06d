"""Word lists and templates for text as people really write it: minority and transliterated
names, compound surnames, names that are also ordinary words, given names alone, English and
romanised names of Chinese people, short trade names, and the words that must never be taken
for names (historical figures, brands, dishes, public places, institutions, contract terms).

Written for the generator; nothing here is taken from the hand-written held-out text.
"""

# ---- names -----------------------------------------------------------------------------------

# Syllables of Uyghur, Kazakh and Hui names as they are written in Chinese.
UYGHUR_PARTS = ["阿依", "古丽", "努尔", "热依", "迪丽", "帕提", "阿娜", "米娜", "沙拉", "祖丽", "再努",
                "阿孜", "买买提", "艾合", "吐尔", "阿卜", "热合", "依明", "艾力", "伊力", "亚森", "艾山",
                "阿里木", "库尔", "巴哈", "哈力", "木拉", "吾买尔", "阿不都", "玉素甫", "麦麦提", "塔依"]
UYGHUR_TAILS = ["古丽", "娜尔", "热", "拉", "汗", "尔", "江", "提", "曼", "甫", "逊", "木", "克", "夏",
                "尼沙", "巴尔", "别克", "达尔", "扎提", "买提", "阿洪", "孜", "依拉", "尔罕"]
TIBETAN = ["次仁", "扎西", "卓玛", "央宗", "多吉", "格桑", "尼玛", "拉姆", "德吉", "索朗", "平措",
           "旺堆", "达瓦", "央金", "白玛", "边巴", "普布", "洛桑", "丹增", "措姆", "曲珍", "顿珠",
           "仁青", "巴桑", "益西", "贡嘎", "才旦", "桑珠", "旦增", "加措"]
MONGOL = ["乌兰", "图雅", "巴特尔", "其其格", "斯琴", "高娃", "苏和", "额尔敦", "那仁", "宝音",
          "朝鲁", "萨仁", "孟和", "巴雅尔", "格日勒", "阿拉坦", "乌日娜", "娜仁", "哈斯", "敖登",
          "图门", "吉雅", "托娅", "满都拉", "布和", "毕力格", "乌力吉", "达来", "其木格", "阿茹娜"]
# Compound surnames beyond the common few, and how often each is drawn.
COMPOUND_SURNAMES = ["欧阳", "司马", "上官", "诸葛", "东方", "皇甫", "尉迟", "公孙", "慕容", "长孙",
                     "宇文", "司徒", "夏侯", "令狐", "澹台", "端木", "南宫", "独孤", "呼延", "百里",
                     "西门", "轩辕", "钟离", "闻人", "濮阳", "淳于", "太史", "申屠", "公冶", "赫连"]
# Given names that read as ordinary words, so a name is told apart only by its context.
WORD_GIVEN = ["星", "正", "山", "全", "升", "青", "明", "野", "圆", "鸣", "静", "磊", "雪", "阳", "康",
              "龙", "峰", "立", "华", "波", "平", "勇", "胜", "成", "安", "海", "林", "军", "红", "春"]
# Whole names that are also words; each with sentences where the word is only a word.
WORD_NAMES = {
    "金星": ["金星是离太阳第二近的行星", "今晚能看到金星", "金星合金门窗"],
    "方正": ["这几个字写得很方正", "方正字体需要授权", "为人方正"],
    "江山": ["打下一片江山", "江山如画", "守住这份江山"],
    "周全": ["考虑得很周全", "方案不够周全", "照顾周全"],
    "高升": ["祝您步步高升", "物价高升", "他去年高升了"],
    "常青": ["四季常青", "友谊常青", "常青树"],
    "黎明": ["黎明时分出发", "迎接黎明"],
    "田野": ["田野里一片金黄", "走向田野"],
    "方圆": ["方圆十里没有人家", "没有规矩不成方圆"],
    "雷鸣": ["掌声雷鸣", "电闪雷鸣"],
    "宁静": ["宁静的夜晚", "内心宁静"],
    "白雪": ["白雪皑皑", "山顶有白雪"],
    "向阳": ["向阳的房间", "坐北向阳"],
    "安康": ["祝您新年安康", "岁岁安康"],
    "高峰": ["早晚高峰", "用电高峰"],
    "文明": ["文明出行", "讲文明树新风"],
    "江河": ["江河湖海", "大江大河"],
    "夏雨": ["夏雨来得急", "一场夏雨"],
    "石磊": ["石磊磊的河滩"],
    "华夏": ["华夏大地", "华夏文明"],
    "金鑫": ["金鑫两字"],
    "梅花": ["梅花开了", "一束梅花"],
    "常胜": ["常胜将军", "常胜不败"],
    "万里": ["万里长城", "鹏程万里"],
    "高远": ["志向高远", "天空高远"],
    "严明": ["纪律严明", "赏罚严明"],
}
# Given names used alone in chats and minutes, and how friends call each other.
GIVEN_ALONE_PREFIX = ["阿", "小"]

# Romanised names of Chinese people in English text and signatures.
CANTONESE_SURNAMES = ["Chan", "Ng", "Wong", "Cheung", "Lau", "Leung", "Ho", "Tse", "Yip", "Lam",
                      "Chow", "Tsang", "Kwok", "Lai", "Fung", "Tang", "Yeung", "Chu", "Mak", "Siu",
                      "Ip", "Tam", "Chiu", "Poon", "Kwan", "Law", "Choi", "Lo", "Tsui", "Yuen"]
EN_GIVEN_EXTRA = ["Kevin", "Tracy", "Vicky", "Jessica", "Amy", "Cherry", "Coco", "Winnie", "Jason",
                  "Eric", "Alan", "Ivy", "Grace", "Sunny", "Candy", "Peggy", "Wendy", "Terry",
                  "Jacky", "Ken", "Ricky", "Sammi", "Fiona", "Karen", "Rocky", "Bonnie", "Yoyo",
                  "Echo", "Lily", "Bella", "Leo", "Frank", "Jimmy", "Tony", "Vincent", "Sherry"]
EN_TITLES_SHORT = ["Mr.", "Ms.", "Mrs.", "Dr.", "Miss", "Prof."]

# ---- must stay ------------------------------------------------------------------------------

HISTORICAL = ["孔子", "孟子", "老子", "庄子", "李白", "杜甫", "白居易", "苏轼", "陆游", "辛弃疾", "李清照",
              "岳飞", "文天祥", "于谦", "林则徐", "郑成功", "戚继光", "诸葛亮", "曹操", "刘备", "关羽",
              "张飞", "秦始皇", "汉武帝", "唐太宗", "武则天", "康熙", "乾隆", "孙中山", "鲁迅", "巴金",
              "老舍", "茅盾", "冰心", "钱学森", "袁隆平", "屈原", "司马迁", "王羲之", "颜真卿", "郑和",
              "玄奘", "花木兰", "包拯", "海瑞", "范仲淹", "王安石", "欧阳修", "曹雪芹", "罗贯中", "施耐庵",
              "吴承恩", "蔡元培", "詹天佑", "华罗庚", "雷锋", "焦裕禄", "孙悟空", "贾宝玉", "林黛玉",
              "梁山伯", "祝英台", "黄帝", "大禹", "商鞅", "韩信", "霍去病", "班超", "张骞", "祖冲之"]
BRANDS = ["茅台", "五粮液", "泸州老窖", "青岛啤酒", "华为", "小米", "联想", "海尔", "格力", "美的",
          "比亚迪", "吉利", "长城汽车", "李宁", "安踏", "波司登", "农夫山泉", "娃哈哈", "康师傅", "统一",
          "伊利", "蒙牛", "三只松鼠", "老干妈", "王老吉", "加多宝", "云南白药", "同仁堂", "片仔癀",
          "全聚德", "狗不理", "海底捞", "喜茶", "蜜雪冰城", "瑞幸", "星巴克", "肯德基", "麦当劳",
          "苹果", "三星", "耐克", "阿迪达斯", "宜家", "优衣库", "微信", "支付宝", "淘宝", "京东",
          "抖音", "顺丰", "中通", "圆通", "申通", "韵达", "菜鸟", "高德地图", "百度地图", "钉钉", "WPS"]
DISHES = ["北京烤鸭", "宫保鸡丁", "麻婆豆腐", "鱼香肉丝", "回锅肉", "水煮鱼", "东坡肉", "西湖醋鱼",
          "叫花鸡", "白切鸡", "烧鹅", "叉烧包", "虾饺", "小笼包", "生煎包", "热干面", "兰州拉面",
          "重庆小面", "担担面", "炸酱面", "羊肉泡馍", "肉夹馍", "凉皮", "过桥米线", "螺蛳粉", "桂林米粉",
          "糖醋排骨", "红烧肉", "剁椒鱼头", "小炒黄牛肉", "酸菜鱼", "麻辣香锅", "毛血旺", "夫妻肺片",
          "佛跳墙", "狮子头", "盐水鸭", "德州扒鸡", "锅包肉", "地三鲜", "松鼠鳜鱼", "蟹黄汤包",
          "臭豆腐", "油条", "豆浆", "粽子", "月饼", "汤圆", "饺子", "馄饨", "煎饼果子", "驴打滚"]
PLACES = ["天安门广场", "故宫", "颐和园", "长城", "西湖", "外滩", "南京路", "王府井", "中山陵", "夫子庙",
          "黄鹤楼", "岳麓山", "橘子洲", "宽窄巷子", "春熙路", "大雁塔", "兵马俑", "鼓浪屿", "黄山",
          "泰山", "峨眉山", "九寨沟", "洱海", "维多利亚港", "人民广场", "人民公园", "中山公园",
          "世纪公园", "奥林匹克公园", "火车站", "汽车站", "机场", "体育中心", "图书馆", "市民中心",
          "浦东", "浦西", "南山区", "福田区", "朝阳区", "海淀区", "天河区", "鼓楼区", "江北", "河西",
          "城南", "城北", "老城区", "新区", "开发区", "高新区", "滨江", "江边", "湖边"]
INSTITUTIONS = ["国务院", "全国人大", "最高人民法院", "最高人民检察院", "公安部", "教育部", "财政部",
                "国家税务总局", "国家统计局", "中国人民银行", "国家卫生健康委员会", "人力资源和社会保障部",
                "市场监督管理局", "税务局", "派出所", "居委会", "村委会", "街道办事处", "社保中心",
                "公积金中心", "车管所", "出入境管理局", "消防救援支队", "疾控中心", "气象台", "人民政府"]
CONTRACT_TERMS = ["劳动", "劳动合同", "劳动关系", "劳务", "竞业限制", "竞业禁止", "保密义务", "违约金",
                  "试用期", "社会保险", "住房公积金", "经济补偿", "工伤", "加班费", "年休假", "不可抗力",
                  "知识产权", "争议解决", "仲裁", "管辖", "定金", "押金", "履约保证金", "质保期", "验收",
                  "解除", "终止", "续签", "转让", "担保", "连带责任", "违约责任", "保修", "交付"]
# Surname + 某: names already anonymised.
ANON_TAILS = ["某", "某某", "某甲", "某乙", "某丙", "X", "*", "**", "××"]

# ---- organisations in running text --------------------------------------------------------------

UNI_SHORT = ["西南财大", "华东师大", "北师大", "华中师大", "东北财大", "中南财大", "上海财大", "江西财大",
             "南航", "北航", "华工", "西电", "成电", "哈工大", "川大", "浙大", "南大", "武大", "中大",
             "厦大", "山大", "吉大", "重大", "湖大", "郑大", "苏大", "暨大", "深大", "华农", "南农",
             "西农", "北邮", "南邮", "西财", "上外", "北外", "广外", "川外", "南医大", "首医"]
SHOP_TYPES = ["牛肉面", "拉面", "米粉", "麻辣烫", "烧烤", "火锅", "饺子馆", "面馆", "包子铺", "早餐店",
              "水果店", "五金店", "理发店", "洗衣店", "药房", "超市", "便利店", "茶餐厅", "烘焙坊", "汽修厂"]
SHOP_BRANCH = ["南门店", "东门店", "总店", "二店", "万达店", "火车站店", "西街店", "大学城店", "旗舰店"]
TRADE_TAILS = ["物流", "建材", "五金", "电器", "家具", "装饰", "汽配", "机械", "纺织", "印务", "广告",
               "餐饮", "食品", "茶业", "酒业", "医药", "快运", "货运", "钢构", "塑业", "包装", "电子",
               "科技", "商贸", "劳务", "保洁", "家政", "教育", "培训", "传媒"]
EN_ORG_WORDS = ["Pacific", "Golden", "Eastern", "Orient", "Lucky", "Silver", "Jade", "Dragon",
                "Phoenix", "Meridian", "Atlas", "Vertex", "Nova", "Apex", "Delta", "Falcon", "Crown",
                "Harvest", "Sino", "Asia", "Union", "Grand", "Prime", "Unity", "Sterling", "Kestrel"]
EN_ORG_KINDS = ["Trading", "Logistics", "Freight", "Garments", "Electronics", "Textiles", "Imports",
                "Analytics", "Consulting", "Engineering", "Foods", "Packaging", "Machinery", "Shipping"]
EN_ORG_FORMS = ["Co., Ltd.", "Ltd.", "Limited", "LLC", "Inc.", "GmbH", "Pte Ltd", "LLP", "Corp.",
                "Group", "Company"]
EN_STREET_WORDS = ["Canton", "Nathan", "Queen's", "Harbor", "Elm", "Maple", "Cedar", "Victoria",
                   "Hennessy", "Lockhart", "Orchard", "Cecil", "Collins", "George", "Pitt", "Church",
                   "Station", "Mill", "High", "Bridge"]
EN_STREET_KINDS = ["Road", "Street", "Avenue", "Blvd", "Lane", "Drive", "Way", "Grove", "Place"]
EN_PLACES = ["Kowloon", "Wan Chai", "Central", "Tsim Sha Tsui", "Singapore 238873", "London EC2A 4BX",
             "Long Beach, CA 90813", "Seattle, WA 98101", "Manchester M1 2AB", "Toronto, ON M5V 2T6",
             "Sydney NSW 2000", "Vancouver, BC V6B 1A1", "Kuala Lumpur", "Melbourne VIC 3000"]

# ---- new kinds of writing ---------------------------------------------------------------------
# Slots beyond generate.py's: PG given name alone, PW a name that is also a word, PM minority
# name, PC compound-surname name, PEC English or romanised name of a Chinese person, PCE
# "Chen Jing (Vicky)" forms, OS short trade name, OU university short name, OSH shop with branch,
# OE2 English organisation, LE2 English street address, HIST/BRAND/DISH/PLACE/INST/TERM/ANON2
# things that must stay, WNEG a name-like word used as a word, PAD a roster name.

NEW_GENRES = {
    "cs": (
        [
            "客服：您好，请问有什么可以帮您？\n用户：我的快递一直没到，收件人{P}，电话{PH}\n客服：好的，"
            "正在为您查询。",
            "【在线客服】\n访客 {TM}：你好\n客服{N}号 {TM}：您好，我是客服{PG}，请问有什么可以帮您",
            "来电人：{P}\n来电号码：{PH}\n诉求：{NEG}问题\n处理人：{P}",
            "工单号：{N}\n报修人：{P}\n地址：{L}\n维修师傅：{P}（{PH}）",
            "您好，这里是{O}客服中心，工号{N}，我是{PG}。",
            "顾客：我要开发票，抬头写{O}\n店员：好的，税号发我一下",
            "坐席{P}：您好{PG}女士，您反映的问题已转{O}处理。",
            "退款申请人：{PE}\n收货地址：{L}\n卖家：{OS}",
            "买家留言：请发{BRAND}的，不要别的牌子。收件人{P}。",
            "客户{P}来电称{BRAND}产品有质量问题，已登记。",
        ],
        [
            "回访记录：客户{P}对{OS}的服务表示满意，回访人{P}。",
            "售后：{P}，{PH}，{L}，已安排{P}师傅上门。",
        ],
    ),
    "minutes": (
        [
            "会议纪要\n时间：{D} {TM}\n地点：{PLACE}会议室\n参会：{PL}\n记录：{P}",
            "{P}：{NEG}已完成，下周跟进{NEG}。\n{PG}：收到，我和{PG}对一下。",
            "一、{P}汇报了{NEG}进展；二、由{P}牵头对接{OS}。",
            "待办：\n- {P} 周五前提交{NEG}\n- {PG} 联系{O}",
            "主持人：{PC}\n评审专家：{P}（{OU}）、{PM}（{O}）",
            "出席：{PAD}、{PAD}、{PAD}\n列席：{P}",
            "会议由{TITLE}{P}主持，{P}作{NEG}报告。",
            "议题：{PLACE}停车难。{PW}提出协调{O}，{P}表示同意。",
            "{PG}：这个月的{NEG}谁负责？\n{PW}：我来，周三前给大家。",
            "人事那边{P}说{TERM}的事下周办。",
            "{DEPT}那边{P}已经确认了，财务{P}明天付款。",
        ],
        [
            "参会人员：{PAD}、{PM}、{PC}；记录人：{PG}",
            "由{PW}负责与{OS}沟通，{P}配合。",
        ],
    ),
    "roster": (
        [
            "序号\t姓名\t部门\t手机\n1\t{PAD}\t{DEPT}\t{PH}\n2\t{PAD}\t{DEPT}\t{PH}\n3\t{P}\t{DEPT}\t{PH}",
            "姓名,性别,身份证号\n{PAD},男,{ID}\n{PAD},女,{ID}\n{PM},女,{ID}",
            "值班表\n周一  {PAD} / {PAD}\n周二  {PAD} / {PW}\n周三  {PC} / {PAD}",
            "{PAD}    {DEPT}\n{PAD}    {DEPT}\n{PM}  {DEPT}\n{PAD}    {DEPT}",
            "学号\t姓名\t家长\t电话\n{N}\t{PAD}\t{P}\t{PH}\n{N}\t{PM}\t{PM}\t{PH}",
            "获奖名单：\n{PAD}  {PAD}  {PC}  {PAD}",
            "工号 {N}  {PAD}  {TITLE}\n工号 {N}  {PAD}  {TITLE}",
        ],
        [
            "姓名\t科室\n{PAD}\t内科\n{PM}\t外科\n{PAD}\t儿科",
            "{PAD}、{PAD}、{PW}、{PC}为先进个人。",
        ],
    ),
    "resume": (
        [
            "个人简历\n姓  名：{PAD}    性  别：女\n手  机：{PH}\n邮  箱：{MAIL}",
            "教育背景\n{EYEAR}-{EYEAR}  {OU}  会计学  本科\n{EYEAR}-至今  {O}  审计助理",
            "证明人：{P}（{TITLE}）  电话：{PH}",
            "基本信息：{P} | {N}岁 | 现居{PLACE}\n求职意向：{ETITLE}",
            "Name: {PEC}\nTel: {PH}\nEducation: {OE2}\nReference: {PEC}",
            "{PM}\n男 | 维吾尔族 | {PH}\n毕业于{OU}，曾就职于{O}。",
            "爱好：阅读（喜欢{HIST}的作品）、旅行、做{DISH}。",
        ],
        [
            "工作经历：{EYEAR}-{EYEAR} {OS} 销售代表，上级{P}。",
            "姓名：{PC}\n毕业院校：{OU}",
        ],
    ),
    "discharge": (
        [
            "出院小结\n姓名：{PAD}  性别：男  年龄：{N}岁  住院号：{N}\n主治医师：{P}",
            "患者{PM}，女，{N}岁，因“{NEG}”入院。家属{P}（夫），电话{PH}。",
            "护理记录：{N}床 {PW} 术后第一天，生命体征平稳。交班护士：{PG}",
            "会诊医师：{P} 主任医师\n意见：建议停用{BRAND}制剂，复查。",
            "门诊病历\n{PAD} 女 {N}岁 就诊卡号{N}\n医师签名：{P}",
            "出院医嘱：低盐饮食，忌{DISH}等油腻食物，两周后复查。主治医师{PC}。",
        ],
        [
            "入院记录：患者{P}，由{P}医师接诊。",
            "责任护士：{PG}；主治医师：{PW}",
        ],
    ),
    "incident": (
        [
            "事故报告\n时间：{D} {TM}\n地点：{O}车间\n伤者：{PAD}\n报告人：{P}",
            "情况说明：保安{PM}巡逻时发现{PLACE}有异常，立即通知{P}。",
            "报警人：{P}，电话{PH}。称在{PLACE}丢失钱包一个。出警民警：{P}、{P}。",
            "IT故障报告\n报告人：{PCE}，{DEPT}\n处理人：{P}",
            "值班经理{PW}接到{P}电话后赶到现场，并通知{O}。",
        ],
        [
            "目击者{PM}称，当时{P}正在{PLACE}附近。",
            "处理人：{PAD}  审核：{PC}",
        ],
    ),
    "invoice": (
        [
            "购买方名称：{O}\n地址、电话：{L} {PH}\n开户行及账号：{O} {N}\n收款人：{PAD}  复核：{P}  开票人：{P}",
            "收据\n今收到{P}交来{NEG}费人民币{M}元\n经手人：{PAD}",
            "报销单\n报销人：{PM}  事由：赴{PLACE}出差\n审批：{PC}  出纳：{PG}",
            "Seller: {OE2}\nBuyer: {OE2}, {LE2}\nContact: {PE}\nPrepared by: {PEC}",
            "订货单\n客户：{OSH}\n联系人：{P} {PH}\n品名：{BRAND} {N}箱\n开单人：{P}",
            "开票人：{P}  收款单位：{OS}",
        ],
        [
            "送货单位：{OS}\n收货人：{PAD}\n开票人：{PW}",
            "Invoice to: {OE2}\nAttn: {PEC}",
        ],
    ),
    "school": (
        [
            "家长会通知\n各位家长：定于本周五召开家长会。\n班主任：{PAD}\n联系电话：{PH}\n{O}",
            "表扬名单：{PAD}  {PC}  {PM}  {PAD}",
            "请假条\n{P}老师：\n我的孩子{P}因病请假两天。\n家长：{P}",
            "由体育组{P}老师统一指挥，各班主任清点人数报至{P}。",
            "本次活动以“学习{HIST}”为主题，{P}同学获一等奖。",
            "班主任{PW}：明天去{PLACE}春游，请家长准备午餐。",
        ],
        [
            "新生名单：{PAD}、{PM}、{PAD}、{PC}",
            "辅导员：{P}；班长：{PW}",
        ],
    ),
    "delivery": (
        [
            "【{BRAND}】您的快件{N}已由快递员{P}（{PH}）派送至{L}，取件码{N}。",
            "送货单\n收货单位：{OS}\n收货地址：{L}\n收货人：{PAD}  电话：{PH}\n送货人：{P}",
            "外卖订单 备注：不要香菜\n{P}（先生） {PH}\n{L}\n{DISH} ×1\n骑手：{PW}",
            "寄件人：{PM} {PH}\n{L}\n收件人：{PAD} {PH}\n{L}",
            "快递员{PG}：您好，快递放门口了。",
        ],
        [
            "收件人：{PC}  {PH}\n地址：{L}",
            "配送员{PW}已取货，预计{TM}送达。",
        ],
    ),
    "bank": (
        [
            "个人转账回单\n付款人：{P}\n付款账号：{N}\n收款人：{PC}\n收款行：{O}\n金额：{M}",
            "【{O}】您账户{N}于{D}转入{M}元，付方{OS}，备注：工资。",
            "日期\t摘要\t对方户名\t金额\n{D}\t转账\t{PW}\t-{M}\n{D}\t消费\t{BRAND}\t-{M}\n{D}\t代发工资\t{O}\t+{M}",
            "存款证明：兹证明客户{PEC}截至{D}在我行存款余额为{M}元。经办：{P}",
        ],
        [
            "收款人：{PAD}  账号：{N}  开户行：{O}",
            "转账附言：还{PW}的钱",
        ],
    ),
    "enmail": (
        [
            "Hi {PEG},\n\n{ESENT}\n\nBest regards,\n{PEC}\n{ETITLE}\n{OE2}\nTel: {PH} | {MAIL}",
            "Dear {ETS} {PEC},\n\n{ESENT}\n\nKind regards,\n{PE}\n{OE2}",
            "From: {PE} <{MAIL}>\nTo: {PEC}\nSubject: Re: {NEGE}\n\nHi {PEG},\n{ESENT}\n{PEG}",
            "Attendees: {PEC}, {PE}, {PEC}\nAction items:\n- {PEG} to update the {NEGE} plan\n"
            "- {PEG} to contact {OE2}",
            "Please welcome {PE}, who joins us as {ETITLE}. {PEG} previously worked at {OE2}.",
            "Consignee: {OE2}, {LE2}\nAttn: {PEC}, {PH}\nShipper: {OE2}",
            "Hey, it's {PEG}. Tell {PEG} I'll be late.",
            "Name: {PE}  Company: {OE2}  Host: {PEC}",
            "{PEC} worked in my team at {OE2} from {EYEAR} to {EYEAR}.",
            "Our office has moved to {LE2}. Please contact {PEG} for details.",
        ],
        [
            "Regards,\n{PEC}\n{OE2}\n{LE2}",
            "Hi {PEG}, please ask {PEC} in accounts to check. Thanks, {PEG}",
        ],
    ),
    "bilingual": (
        [
            "{P} {PEC}\n{DEPT} | Sales Dept.\n{O} {OE2}\nM: {PH}\nE: {MAIL}",
            "Hi {PEG}，\n附件是修改后的报价，请查收。\nThanks & regards,\n{PAD} ({PEC})\n{O}",
            "参会人 Attendees：{P}、{PEC}、{PM}\n地点 Venue：{PLACE}",
            "签收人 Received by: {PCE}\n日期 Date: {D}",
            "@{PEG} 明天客户{PEC}来访，麻烦订{BRAND}附近的包间。",
            "我们的项目经理{PEC}（{P}）下周一到访{OE2}。",
            "{PEG}说{NEGE}的事要等{P}回来再定。",
        ],
        [
            "Contact 联系人：{PEC} / {P}",
            "Dear {PEG}，关于{OS}的订单，{P}会跟进。",
        ],
    ),
    "pdfwrap": (
        [
            "经双方协商，乙方同意由其配偶{PC}作为共同借款人，并提供位于{L}的房产作为抵押。",
            "会议由{O}副总经理{P}主持，{O}总经理{PAD}作工作报告。",
            "项目负责人：{PC}\n项目编号：{N}\n依托单位：{OU}",
            "本院认为，{ANON2}的行为构成违约，{P}的诉讼请求应予支持。",
        ],
        [
            "委托代理人{PM}，{O}律师。",
            "申请人{PC}与被申请人{O}{TERM}争议一案。",
        ],
    ),
    "muststay": (
        [
            "{HIST}是{NEG}的代表人物，{HIST}也写过很多诗。",
            "中午吃了{DISH}和{DISH}，晚上去{PLACE}散步。",
            "{BRAND}和{BRAND}都在{PLACE}开了新店。",
            "根据{INST}的规定，{TERM}和{TERM}应当在合同中写明。",
            "{TERM}合同书\n第一条 {TERM}期限\n第二条 {TERM}与{TERM}",
            "甲方与乙方签订{TERM}合同，约定{TERM}条款。",
            "{ANON2}与{ANON2}因{TERM}发生争议，{ANON2}向{INST}投诉。",
            "{WNEG}，{WNEG}。",
            "{PLACE}附近的{BRAND}门店推出{DISH}套餐。",
            "我们参观了{HIST}纪念馆，讲解员介绍了{HIST}的生平。",
            "请到{INST}办理，{INST}不受理{TERM}纠纷。",
            "{ANON2}称其曾在{ANON3}工作，双方存在{TERM}关系。",
            "本店{DISH}每日限量，{DISH}可外带。",
            "{NEG}：{WNEG}。",
        ],
        [
            "{HIST}和{HIST}的故事大家都熟悉。",
            "{ANON2}主张{TERM}补偿，{INST}予以支持。",
        ],
    ),
    "chatx": (
        [
            "{PG} {TM}\n{NEG}好了吗\n{PW} {TM}\n快了\n{PG} {TM}\n好的 辛苦",
            "{PG}：晚上吃{DISH}还是{DISH}？\n{PM}：{DISH}吧",
            "[{TM}] {PC}：到楼下了吗\n[{TM}] {PW}：堵在{PLACE}了",
            "{PG}撤回了一条消息\n{PG}：发错群了",
            "@{PG} 你把样品寄给{OS}了吗",
            "{PW}：收到\n{PG}：ok",
            "妈：你{PW}叔叔下个月结婚\n我：知道啦",
            "群公告：负责人{PC}，电话{PH}，地点{PLACE}。",
            "{PEG}: 今天的demo推到四点\n{PG}: 好的",
            "你好，我是{OS}的{P}，司机{PAD}明天到。",
            "{PM} 说：各位家长好，明天降温\n{PG} 说：收到",
            "找{PG}拿一下，她在{PLACE}那边。",
        ],
        [
            "{PG}：周报我来汇总\n{PW}：好的",
            "{PM}：@{PG} 明天{PLACE}见",
        ],
    ),
}

# Templates of the second training stage only (train.py --later-templates): an organisation, a
# verb of sending or entrusting, then a person. Kept apart so that the first stage draws exactly
# the documents it drew before they were written.
# Each genre's templates go in after the template named.
LATER_TEMPLATES = {
    "minutes": ("人事那边{P}说{TERM}的事下周办。", [
        "{O}派{P}参加，{O}指派{P}为联络人。",
        "经{O}推荐，{O}安排{P}负责{NEG}。",
        "{O}委托{P}办理，{O}授权{P}签字。",
        "由{OS}派出{P}、{PG}两人到场。",
    ]),
}

# ---- more contexts of the same forms ---------------------------------------------------------
# Roles and relations that precede a name in everyday writing but are in no rule's list.
ROLES_PLAIN = ["对接人", "班主任", "快递员", "开票人", "主治医师", "司机", "保安", "门卫", "房东", "租客",
               "中介", "物业管家", "网格员", "辅导员", "监理", "施工员", "收银员", "导购", "前台",
               "实习生", "师傅", "骑手", "店长", "家教", "保姆", "护工", "教练", "主播", "客服",
               "销售", "财务", "会计", "出纳", "文员", "跟单", "仓管", "领班", "楼长", "队长"]
# Words a name is glued to in running text; the finding must stop at the name itself.
NAME_LEFT = ["人事那边", "财务那边", "找", "问", "让", "叫", "跟", "和", "给", "请", "把文件交给",
             "听", "转告", "通知", "帮", "替", "陪", "等", "催", "联系"]
NAME_RIGHT = ["说", "讲", "那边", "这边", "的", "们", "刚才", "昨天", "已经", "也", "还", "在", "去",
              "来", "问", "回", "要", "今天", "下午", "负责", "签了", "发来"]
EN_BRANDS = ["Outlook", "Gmail", "Teams", "Zoom", "Slack", "Excel", "WeChat", "DingTalk", "Dropbox",
             "Google Docs", "WhatsApp", "LinkedIn", "PowerPoint", "Word", "OneDrive", "Salesforce"]
HIST_CONTEXT = ["{HIST}曾说过一句话", "{HIST}的诗", "《{HIST}传》", "学习{HIST}精神", "像{HIST}一样",
                "{HIST}故居", "{HIST}纪念馆", "{HIST}墓", "{HIST}的故事", "课文里的{HIST}",
                "{HIST}写道", "{HIST}在位期间"]

NEW_GENRES_2 = {
    "english2": (
        [
            "Hi {PEG}, thanks for your help yesterday. {PEG} and I will finish the {NEGE} draft "
            "tonight.",
            "{PEC} from {OE2} called this morning. She wants the {NEGE} figures by {D}.",
            "Thanks,\n{PEG}",
            "Best,\n{PEC}\nSent from my iPhone",
            "cc: {PEC}; {PE}; {PEG}",
            "-----Original Message-----\nFrom: {PEC}\nSent: {D} {TM}\nTo: {PE}\nSubject: {NEGE}",
            "On {D}, {PEC} <{MAIL}> wrote:\n> Please check the {NEGE} file.",
            "{ETS} {PEC} will meet you at the lobby of {OE2}.",
            "My name is {PEC} and I am writing on behalf of {OE2}.",
            "We have received a complaint from {ETS} {ESUR} regarding the {NEGE} delay.",
            "Minutes: {PEG} opened the meeting. {PEC} reported on {NEGE}. {PEG} closed the meeting.",
            "Shipper: {OE2}\nAddress: {LE2}\nContact person: {PEC}\nPhone: {PH}",
            "Bill to: {OE2}, {LE2}",
            "Deliver to: {PE}, {LE2}",
            "Tenant: {PEC}\nLandlord: {PE}\nProperty: {LE2}",
            "I am pleased to recommend {PEC}, who worked as my assistant at {OE2} for {N} years.",
            "Please transfer the deposit to {OE2}. Account name: {PEC}.",
            "Driver {PEG} will pick up the goods at {LE2} on {D}.",
            "Ask {PEG} or {PEG} in the {NEGE} team.",
            "{PEG}: can you send me the {NEGE} deck?\n{PEG}: sure, give me ten minutes",
            "Congratulations to {PEC} and {PEC} on their promotion!",
            "{PEC} ({PEG}) has left {OE2}; please contact {PE} instead.",
            "Our new address is {LE2}. Our {NEGE} manager is {PEC}.",
            "Patient: {PEC}, {N} y/o. Attending physician: Dr. {ESUR}.",
            "The {NEGE} meeting with {OE2} and {OE} is moved to Friday.",
            "We use {EBRAND} for email and {EBRAND} for documents.",
            "The {NEGE} report covers {ECITY} and {ECITY}.",
        ],
        [
            "Dear {PEC}, please find the {NEGE} attached. Regards, {PEG}",
            "Contact {PEC} at {OE2} for the {NEGE} samples.",
        ],
    ),
    "roles": (
        [
            "{R2}{P}说明天到。",
            "{R2}：{P}",
            "{R2}{PG}已经在楼下了。",
            "{R2} {PAD}  电话 {PH}",
            "由{R2}{P}负责，{R2}{P}协助。",
            "我们{R2}{PW}人挺好的。",
            "{NL}{P}{NR}明天{NEG}的事。",
            "{NL}{PG}{NR}。",
            "{NL}{P}，{P}{NR}{NEG}。",
            "{P}{NR}{TERM}的条款要改。",
            "{DEPT}那边{P}说{NEG}下周到。",
            "{PG}\n{NEG}已经发你了\n{P}\n好的收到",
            "{P}：\n{NEG}的事我问了{OS}，{PG}说可以。",
            "{PG}：在吗\n{PW}：在\n{PG}：{NEG}弄好了没",
        ],
        [
            "{R2}{P}今天请假。",
            "{NL}{P}{NR}。",
        ],
    ),
    "orgtext": (
        [
            "我在{OS}上班，{OS}就在{PLACE}旁边。",
            "这批货是从{OS}进的，{OS}的{P}发的货。",
            "供应商：{OS}\n联系人：{P}\n电话：{PH}",
            "{OSH}的老板{P}说明天开业。",
            "去{OSH}吃了{DISH}，味道不错。",
            "孩子在{OU}读研，导师是{P}。",
            "{OU}和{OU}联合举办{NEG}论坛。",
            "{O}与{OS}签订了{TERM}协议。",
            "本人{EYEAR}年毕业于{OU}，现就职于{OS}。",
            "付款单位：{OS}  收款单位：{OSH}",
            "{OS}、{OS}等{N}家企业参加了招聘会。",
            "他从{O}跳槽到了{OS}。",
            "{OE2}的中国合作方是{O}。",
        ],
        [
            "我们和{OS}合作很多年了。",
            "{OSH}本周末打八折。",
        ],
    ),
    "muststay2": (
        [
            "{HC}，{HC}。",
            "历史课讲了{HIST}和{HIST}，作业是写一篇关于{HIST}的读后感。",
            "{ANON2}于{D}向{ANON3}借款{M}元，{ANON2}提供担保。",
            "被告人{ANON2}，男，{N}年出生。辩护人{ANON2}。",
            "{TERM}：劳动者应当遵守{TERM}规定，用人单位应当支付{TERM}。",
            "第{N}条 {TERM}\n乙方违反{TERM}约定的，应当向甲方支付{TERM}。",
            "劳动合同书\n甲方（用人单位）：{O}\n乙方（劳动者）：{P}\n劳动合同期限：{N}年",
            "员工在职期间及离职后{N}年内负有{TERM}义务。",
            "{BRAND}旗舰店上新了，{BRAND}也在打折。",
            "周末带孩子去{PLACE}，吃了{DISH}，又逛了{PLACE}。",
            "{INST}发布通知，要求各地做好{NEG}工作。",
            "请携带{NEG}到{INST}窗口办理。",
            "{PLACE}地铁站A口出来，往{PLACE}方向走。",
            "年会奖品：{BRAND}手机一部、{BRAND}礼盒两份。",
            "今天的菜单：{DISH}、{DISH}、{DISH}。",
            "{WNEG}。{NEG}。",
            "甲方：{ANON3}\n乙方：{ANON2}",
        ],
        [
            "{HC}。",
            "{ANON2}、{ANON2}均未到庭。",
        ],
    ),
}

# ---- wider English and trade-name vocabulary (drawn only with --more) ----------------------------

EN_GIVEN_MORE = ["Aaron", "Abigail", "Adrian", "Agnes", "Aidan", "Alice", "Alison", "Alvin", "Angela",
                 "Anita", "Annie", "Arthur", "Audrey", "Benny", "Bernard", "Betty", "Billy", "Bobby",
                 "Brenda", "Bruce", "Calvin", "Carmen", "Carol", "Cathy", "Cecilia", "Chloe", "Clara",
                 "Clement", "Connie", "Crystal", "Cynthia", "Daisy", "Danny", "Derek", "Dennis", "Doris",
                 "Edmund", "Edwin", "Eileen", "Elaine", "Ella", "Elsa", "Emily", "Esther", "Eunice",
                 "Felix", "Flora", "Florence", "Gary", "Gavin", "Gloria", "Gordon", "Hannah", "Harry",
                 "Helen", "Henry", "Herman", "Hugo", "Irene", "Iris", "Isaac", "Ivan", "Jackie", "Janet",
                 "Janice", "Jasmine", "Jeffrey", "Joanne", "Joey", "Johnny", "Joyce", "Judy", "Julian",
                 "June", "Kelvin", "Kenny", "Kitty", "Lawrence", "Leon", "Leslie", "Louis", "Lucas",
                 "Lucy", "Mabel", "Maggie", "Marco", "Martin", "Mandy", "Maria", "Max", "Melody",
                 "Michelle", "Miranda", "Monica", "Nancy", "Natalie", "Nelson", "Nicole", "Oliver",
                 "Oscar", "Pamela", "Patrick", "Phoebe", "Phoenix", "Queenie", "Rachel", "Raymond",
                 "Rebecca", "Rita", "Ronald", "Rosa", "Ruby", "Samuel", "Sandy", "Selina", "Shirley",
                 "Simon", "Sophia", "Stanley", "Stella", "Stephen", "Summer", "Sylvia", "Tiffany",
                 "Timothy", "Tina", "Tommy", "Una", "Valerie", "Victor", "Vivian", "Wallace", "Wilson",
                 "Winston", "Yvonne", "Zoe", "Rainbow", "Season", "Sky", "Angel"]
EN_SURNAMES_MORE = ["Ahmed", "Ali", "Baker", "Bennett", "Brooks", "Campbell", "Carter", "Chapman",
                    "Collins", "Cooper", "Cox", "Edwards", "Ellis", "Evans", "Fisher", "Foster",
                    "Graham", "Gray", "Hall", "Harris", "Hughes", "Hunt", "Kelly", "Kennedy", "Khan",
                    "Knight", "Lewis", "Marshall", "Mason", "Mitchell", "Morgan", "Murphy", "Murray",
                    "Nguyen", "Owen", "Palmer", "Parker", "Patel", "Phillips", "Powell", "Price",
                    "Reid", "Richards", "Roberts", "Rogers", "Russell", "Scott", "Shaw", "Singh",
                    "Stewart", "Sullivan", "Tan", "Teo", "Lim", "Goh", "Koh", "Ong", "Chua", "Tay",
                    "Turner", "Walker", "Ward", "Watson", "Webb", "Wells", "West", "Wood", "Wright",
                    "Young", "Kumar", "Suzuki", "Tanaka", "Sato", "Kim", "Park", "Lee", "Choi"]
EN_ORG_WORDS_MORE = ["Wellmax", "Brilliant", "Everbright", "Fortune", "Wingson", "Goodwill", "Hopewell",
                     "Kingsford", "Lotus", "Maxim", "Ocean", "Peninsula", "Regal", "Richland", "Sunrise",
                     "Tianhe", "Trinity", "Victory", "Wealthy", "Windsor", "Alpha", "Beacon", "Cedar",
                     "Crestview", "Dynamic", "Elite", "Excel", "First", "Global", "Harbour", "Infinity",
                     "Keystone", "Landmark", "Liberty", "Mega", "Metro", "Noble", "Oriental", "Pioneer",
                     "Premier", "Radiant", "Royal", "Shine", "Smart", "Star", "Superb", "Swift", "Titan",
                     "Topwin", "True", "Uni", "Vast", "Wah Kee", "Hang Fat", "Kwong Fat", "Tai Sang",
                     "Yick Shing", "Chun Wo", "Hop Hing", "Shun Tak", "Man Shing", "Sino-Ocean", "BlueSky",
                     "GreenTech", "Zhongshan", "Dongguan", "Ningbo", "Xiamen", "Foshan", "Minmetals"]
EN_ORG_KINDS_MORE = ["Hotels", "Dental Clinic", "Clinic", "Medical Centre", "Primary School",
                     "Secondary School", "Kindergarten", "Biosciences", "Cold Storage", "Bakery",
                     "Restaurant", "Law Office", "Accounting Services", "Travel", "Realty", "Studio",
                     "Design", "Laboratories", "Pharmacy", "Motors", "Foundation", "Academy", "Industrial", "International", "Enterprises", "Development", "Holdings", "Technology",
                     "Solutions", "Resources", "Investment", "Properties", "Medical", "Printing",
                     "Materials", "Metal", "Plastic", "Furniture", "Lighting", "Auto Parts", "Hardware",
                     "Chemicals", "Apparel", "Toys", "Optical", "Precision", "Construction"]
EN_ORG_FORMS_MORE = ["(HK) Limited", "(Hong Kong) Ltd.", "(Shenzhen) Co., Ltd.", "(Shanghai) Co., Ltd.",
                     "Holdings Limited", "Company Limited", "Pte. Ltd.", "Sdn Bhd", "Pty Ltd", "Inc",
                     "Ltd", "& Co.", "Co.", "Corporation", "Partners", "S.A.", "B.V.", "AG", "plc", "& Partners",
                     "& Sons", "Sdn. Bhd.", "Berhad", "", "", ""]
# Malay, Indian and Hokkien/Teochew names as Singapore and Malaysia write them.
SEA_NAMES = ["Nurul Ain binti Yusof", "Muhammad Syafiq", "Siti Nurhaliza", "Ahmad Faizal bin Osman",
             "Farah Hanim", "Mohamed Rizal", "Vijay Menon", "Priya Nair", "Suresh Pillai",
             "Kavitha Raman", "Arun Krishnan", "Lakshmi Devi", "Tan Ah Kow", "Ong Siew Peng", "Lim Siew Hoon",
             "Goh Chin Seng", "Teo Kah Wai", "Koh Boon Huat", "Chua Mei Ling", "Tay Hock Seng",
             "Ng Poh Choo", "Lee Kuan Min", "Wong Ka Man", "Ho Ka Yan", "Chan Tai Man", "Yeung Wing Sze"]
SEA_GIVEN_PARTS = ["Ah", "Bee", "Boon", "Chin", "Chee", "Hock", "Hui", "Kah", "Kok", "Mei", "Poh", "Seng",
                   "Siew", "Soon", "Wai", "Wee", "Yong", "Ka", "Man", "Wing", "Siu", "Yan", "Kin", "Chi",
                   "Hoi", "Lok", "Tsz", "Yee", "Pui", "Sze", "Fai", "Kwok", "Wah", "Ming", "Hing"]
EN_BUILDINGS = ["Tower", "Centre", "Building", "Plaza", "House", "Court", "Mansion", "Commercial Centre",
                "Industrial Building", "Business Park"]
EN_HK_ESTATES = ["Wah Fu Estate", "Kwai Shing Gardens", "Mei Foo Sun Chuen", "Taikoo Shing",
                 "Whampoa Garden", "Kornhill", "Choi Hung Estate", "Sha Tin Centre", "Tiong Bahru Estate"]
EN_HK_AREAS = ["Kwun Tong, Kowloon", "Tsuen Wan, N.T.", "Causeway Bay, Hong Kong", "Mong Kok, Kowloon",
               "Sheung Wan, Hong Kong", "Sha Tin, N.T.", "Kwai Chung, N.T.", "Admiralty, Hong Kong"]
TRADE_TAILS_MORE = ["冷链", "精密", "模具", "实业", "置业", "物业", "药业", "生物", "光电", "环保", "汽车",
                    "农业", "水产", "茶叶", "陶瓷", "玻璃", "钢铁", "化工", "石材", "木业", "铝业", "服饰",
                    "鞋业", "玩具", "灯饰", "卫浴", "门窗", "涂料", "照明", "数码", "通讯", "软件", "网络",
                    "文化", "旅游", "酒店", "地产", "金融", "保险", "担保", "租赁", "传动", "电缆", "线缆"]
SCHOOL_SHORT_TAILS = ["一中", "二中", "三中", "四中", "七中", "实验中学", "实验小学", "外国语学校",
                      "职业中专", "第一小学", "中心小学", "一职"]
NICK_PREFIX = ["老", "老", "小", "阿"]
# What friends call each other beyond 老X/小X: a given character with 哥/姐, 大 with the surname.
NICK_SUFFIX = ["哥", "姐", "哥", "总", "妹", "仔"]
# Shops, restaurants and small firms whose name has no company form at all.
SHOP_TAILS_MORE = ["茶楼", "大排档", "火锅", "快递", "港务", "微电子", "酒楼", "酒家", "食府", "海鲜",
                   "烧腊", "粥铺", "串串", "奶茶", "甜品", "花店", "书店", "眼镜", "诊所", "牙科",
                   "宠物医院", "月子中心", "搬家", "驾校", "琴行", "画室", "健身", "影楼", "民宿",
                   "客栈", "农家乐", "车行", "建材城", "家电", "数码城", "药店", "干洗", "修车"]
SHOP_STEMS = ["老街", "茶香", "福满", "聚福", "金满", "好运", "速达",
              "乐购", "一品", "御膳", "大碗", "小院", "老灶", "湘味", "蜀香", "粤香", "东北", "西关",
              "南门", "北街", "江畔", "湖边", "山城", "海湾", "椰林", "竹林", "阳光", "星光"]

# Running English text of several kinds: HR letters, news, notices, reports, chats.
NEW_GENRES_3 = {
    "english3": (
        [
            "This is to certify that {PE} has been employed by {OE2} as {ETITLE} since {D}.",
            "{PEC}, a spokesperson for {OE2}, said the company would appeal.",
            "According to {PEC} of {OE2}, the plant in {ECITY} will reopen next month.",
            "The award went to {PE} and {PEC} for their work on the {NEGE} programme.",
            "Reference: {PEC}, {ETITLE}, {OE2}, {PH}",
            "Emergency contact: {PE} (husband), {PH}",
            "Guarantor: {PEC}\nAddress: {LE2}",
            "Pay to the order of {PE}. Memo: {NEGE}",
            "I, {PEC}, hereby authorise {PE} to collect the documents on my behalf.",
            "{PEG} said: \"The {NEGE} numbers look good.\" {PEG} agreed.",
            "Our landlord, {ETS} {ESUR}, says the lease ends in {EYEAR}.",
            "Signed: {PEC}\nWitness: {PE}\nDate: {D}",
            "Hi team,\n{PEG} is on leave this week, so please send {NEGE} questions to {PEG}.\nCheers,\n{PEG}",
            "Hi {PEG}! Long time no see. Are you still at {OE2}?",
            "{PEG} ({OE2}) and {PEC} ({OE2}) will present at the {NEGE} session.",
            "Please find attached the {NEGE} from {OE2}. Any questions, ask {PEG}.",
            "Dear Sir or Madam,\n\nI am writing to complain about {OE2}.\n\nYours faithfully,\n{PE}",
            "We regret to inform you that {PEC} passed away on {D}.",
            "Mailing address: {PEC}, {LE2}",
            "Registered office: {LE2}. Directors: {PE}, {PEC}.",
        ],
        [
            "{PEC} has been appointed {ETITLE} of {OE2}.",
            "Contact: {PEG} at {OE2}, {LE2}",
        ],
    ),
    "orgtext2": (
        [
            "孩子在{OSC}读初二，班主任是{P}。",
            "{OSC}和{OSC}的学生参加了比赛。",
            "在{OS}干了三年，后来去了{OS}。",
            "从{OS}订的货到了，{P}签收的。",
            "{OS}那边{PG}说价格还能谈。",
            "{OSH}的{PG}老板人很好。",
            "老板，{OS}的货款结了吗？",
            "这单给{OS}做，{OS}报价太高了。",
            "{P}是{OS}的业务员，电话{PH}。",
            "毕业学校：{OSC}（高中） {OU}（本科）",
        ],
        [
            "{OSC}的{P}老师获得了优秀教师称号。",
            "我们公司跟{OS}是老合作伙伴了。",
        ],
    ),
}

# Organisations as offices, shops and counterparties name them day to day: local units by their
# place, bank branches by the bank's short name, studios and clinics, and a firm named in full once
# and by its trade name after that.
LOCAL_UNITS = ["镇政府", "街道办", "市场监管局", "税务分局", "人社局", "住建局", "卫健局", "交警大队",
               "供电所", "中心卫生院", "村委会", "社区居委会", "农民专业合作社", "种养合作社", "物业公司",
               "物业服务中心", "律所", "会计师事务所", "商会", "行业协会", "个体劳动者协会", "信用社",
               "农商行", "实验幼儿园", "中心小学", "职业技术学校", "妇幼保健院", "人民医院", "中医院",
               "公证处", "法律援助中心", "消防救援大队"]
LOCAL_PLACES = ["城关", "石岩", "新塘", "南湖", "东坝", "西溪", "柳湾", "桥头", "龙泉", "白沙", "青山",
                "永宁", "红旗", "双桥", "沙坪", "金沙", "黄埔", "江北", "高新", "经开", "滨江", "海曙",
                "鼓楼", "雨花", "天心", "芙蓉", "武侯", "锦江", "碑林", "莲湖", "历下", "市中"]
BANK_SHORT = ["工行", "建行", "农行", "中行", "交行", "招行", "兴业", "浦发", "民生", "中信", "邮储",
              "农商银行", "光大", "平安银行", "华夏银行"]
BANK_BRANCH_TAILS = ["支行", "分理处", "营业部", "支行营业室"]
STUDIO_TAILS = ["工作室", "摄影工作室", "设计工作室", "汽修", "汽修厂", "牙科", "口腔诊所", "便利店",
                "超市", "理发店", "美甲店", "洗衣店", "修脚房", "文印店", "快印", "装修队", "家政",
                "开锁", "水果店", "粮油店", "五金店", "副食店", "药房", "烘焙", "琴房", "舞蹈室"]
# Kinds of office and shop in general, and parties named as such: ordinary words, never a name.
GENERIC_UNITS = ["便利店", "物流公司", "居委会", "派出所", "法院", "银行", "快递公司", "物业", "律所",
                 "税务局", "供应商", "甲方", "乙方", "甲公司", "乙公司", "X公司", "某科技公司", "对方公司",
                 "我司", "贵司", "总公司", "分公司", "母公司", "合作社", "卫生院", "街道", "社区",
                 "服务中心", "营业厅", "代理机构", "承包商", "分包单位", "施工单位", "监理单位"]
EN_ORG_BARE_KINDS = ["Partners", "Logistics", "Trading", "Consulting", "Capital", "Advisory", "Foods",
                     "Cold Storage", "Marine", "Engineering", "Packaging", "Studio", "Clinic", "Bakery",
                     "Realty", "Associates", "Ventures", "Labs", "Printing", "Supplies", "Shipping"]

NEW_GENRES_4 = {
    "orgchat": (
        [
            "{OS}那边说货下周才到，{OA}的{PG}也没个准话。",
            "费用由{OS}承担，{OA}财务下午打款。",
            "刚给{OSH}打电话了，{OA}说要提前一天订。",
            "你先问问{OA}，不行再找{OS}。",
            "{OS}的单子我转给{PG}了",
            "{OCL}老板说周六营业",
            "{OS}又来催款了，说{OA}资金紧张",
            "下午去{OL}盖章，{P}陪我去",
            "{OSH}和{OSH}哪家好吃？",
            "昨天在{OSH}吃的{DISH}还不错，就是{OCL}门口停车难",
            "车送{OCL}修了，{PG}帮我联系的",
            "跟{OS}签完了，{OA}要求月结",
            "{PG}：{OS}报价{M}，{OS}报价{M}，选哪个？",
            "{OA}的人到了没",
            "群里谁认识{OL}的人？",
            "{GEN}那边回复了，{OS}没问题",
        ],
        [
            "{OS}今天来对账，{OA}的会计是{PG}。",
            "去{OCL}取一下照片",
        ],
    ),
    "orglist": (
        [
            "序号\t供应商名称\t联系人\t电话\n{N}\t{OS}\t{P}\t{PH}\n{N}\t{OSH}\t{P}\t{PH}",
            "客户：{OS}\t对接人：{P}\t账期：{N}天",
            "{N}. {OS}（{P}）\n{N}. {OS}（{P}）\n{N}. {OCL}",
            "单位名称,联系人,手机\n{OS},{P},{PH}\n{OL},{P},{PH}",
            "采购订单\n供方：{OS}\n需方：{O}\n交货地点：{L}",
            "发货单位：{OS}  收货单位：{OSH}  承运：{OS}",
            "开票单位：{O}\n收款单位：{OS}\n开户行：{BB}\n账号：{N}{N}",
            "对方户名：{OS}\n对方开户行：{BB}\n摘要：货款",
            "招标人：{OL}\n招标代理机构：{O}\n中标人：{OS}",
            "中标候选人：第一名 {OS}，第二名 {O}，第三名 {OS}",
            "甲方：{O}\n乙方：{OS}（以下简称乙方）",
            "{GEN}：{OS}    {GEN}：{OCL}",
        ],
        [
            "付款方：{OS}\n收款方：{OCL}\n开户行：{BB}",
            "供应商：{OS}，联系人{P}",
        ],
    ),
    "orgnews": (
        [
            "{OL}联合{OS}开展了{NEG}活动，{P}介绍了有关情况。",
            "据{OL}通报，{OS}因{NEG}被罚款{M}元。",
            "{OSC}与{OU}签署合作协议，{OSC}校长{P}出席。",
            "{OCL}店主{P}说，疫情后生意慢慢恢复了。",
            "本人曾在{OS}任{TITLE}，后加入{OS}，现在{OCL}创业。",
            "工作经历：{EYEAR}-{EYEAR} {OS} {TITLE}\n{EYEAR}-至今 {O} {TITLE}",
            "原告{OS}诉被告{OS}买卖合同纠纷一案，{ANON3}作为第三人参加诉讼。",
            "被告{OS}辩称，{OA}已按约交货，{GEN}拒收属违约。",
            "通知：{OL}将于{D}停水，请{OS}等商户提前做好准备。",
            "{OL}联系人：{P}，电话{PH}。",
            "{BB}提醒您：您尾号{N}的账户收到{OS}转账{M}元。",
            "{OS}、{OSH}、{OCL}被评为诚信经营户。",
        ],
        [
            "{OL}组织{OS}等企业开展安全检查。",
            "工作经历：{OS} {TITLE}，{OS} {TITLE}",
        ],
    ),
    "orgen": (
        [
            "Can you send me the signed PO from {OE2}? {PEG} said she emailed it on Monday.",
            "We've shortlisted {OEB} and {OE2} for the {NEGE} contract.",
            "cc'ing {PEG} from {OEB}, who handles the {NEGE}.",
            "The {OEB} team will join the call at 3pm.",
            "Invoice from {OE2} attached; {OEB} still owes us for March.",
            "{PEC} moved from {OEB} to {OE2} last year.",
            "Our forwarder is {OEB}; the consignee is {OE2}.",
            "Thanks to everyone at {OEB} for hosting us.",
            "Vendor: {OEB}\nContact: {PE}\nTel: {PH}",
            "{OE2} (formerly {OEB}) has a new office at {LE2}.",
            "明天和{OEB}的{PE}开会，{OS}也派人来。",
            "请把合同发给{OE2}的{PEG}，抄送{OS}的{P}。",
        ],
        [
            "Please call {OEB} about the late delivery.",
            "The samples from {OE2} are in, {PEG} will check them.",
        ],
    ),
}
