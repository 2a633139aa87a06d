"""Word lists for the training-text generator.

The surname, region, organisation-suffix, industry and English-name lists come from the engine's
own word-list files, so the model learns the same vocabulary of names that the rules use; the
given-name characters, trade words and hard negatives are ours.
"""

import functools
import glob
import os
import re

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SRC = os.path.join(ROOT, "varlo-engine", "src")


def _literal_list(file_name, name):
    """The "|"-separated entries of `constexpr std::string_view <name> = "..." "...";`."""
    # The engine's sources sit in subfolders of src/; look the file up by its name.
    found = sorted(glob.glob(os.path.join(SRC, "**", file_name), recursive=True))
    if not found:
        raise FileNotFoundError(f"{file_name} not found under {SRC}")
    with open(found[0], encoding="utf-8") as f:
        text = f.read()
    m = re.search(r"constexpr std::string_view " + name + r"\s*=\s*((?:\s*\"(?:[^\"\\]|\\.)*\")+)\s*;",
                  text)
    if not m:
        raise KeyError(f"{name} not found in {file_name}")
    joined = "".join(re.findall(r"\"((?:[^\"\\]|\\.)*)\"", m.group(1)))
    seen, out = set(), []
    for w in joined.split("|"):
        if w and w not in seen:
            seen.add(w)
            out.append(w)
    return out


SURNAMES = _literal_list("lexicon_words.inc", "kSurnames")
COMMON_SURNAMES = _literal_list("lexicon_words.inc", "kCommonSurnames")
DOUBLE_SURNAMES = [s for s in SURNAMES if len(s) == 2]
NON_NAME_WORDS = _literal_list("lexicon_words.inc", "kNonNameWords")
PROVINCES = _literal_list("lexicon_words.inc", "kProvinces")
CITIES = _literal_list("lexicon_words.inc", "kCities")
REGION_NAMES = [w for line in _literal_list("aliases_words.inc", "kRegionNames")[0].split("\\n")
                if not line.startswith("#") for w in line.split() if w not in ("中国", "中华", "全国", "国际")]
INDUSTRY_WORDS = _literal_list("aliases_words.inc", "kIndustryWords")
ORG_SUFFIXES = _literal_list("orgs_words.inc", "kSuffixes")
EN_GIVEN = _literal_list("en_words.inc", "kGivenNames")
PINYIN_SURNAMES = _literal_list("en_words.inc", "kPinyinSurnames")
PINYIN_SYLLABLES = _literal_list("en_words.inc", "kPinyinSyllables")

# Characters of given names, roughly by how often they occur; the first third carry most names.
GIVEN_CHARS = list(
    "伟芳娜敏静丽强磊军洋勇艳杰娟涛明超秀霞平刚桂英华玉兰萍红鹏辉建文斌宇浩凯俊峰波宁晨"
    "欣怡婷雪琳颖倩婧璐佳悦雯菲琪瑶晶慧璇妍蕾梅莉燕丹彤洁露蓉岚婉薇蓓"
    "志新国庆光亮成龙飞林海东鑫宏昊晓云博振兴卫民德福贵荣禄寿永春秋"
    "子涵梓轩睿泽宸昕沐晗铭瑞嘉煜航远哲翰霖皓昱旭阳逸杉楠楷骏驰"
    "思雨梦诗语若彦书可婉清嫣馨蕊珊瑾琦萱紫茜芸芷蕙"
    "家豪志强俊杰文博子轩浩然天佑明辉振华立新卫东建军红梅秀英桂芳玉珍"
    "世金长学永庆福祥德胜宝山春生秋菊冬梅夏莲月琴凤英翠兰巧云"
    "立刚伟东剑锋海涛晓东晓明晓燕晓丽小红小军小平一鸣一帆雨桐雨萱"
    "其信正义诚仁孝忠良恒毅勤朴宽厚敬谦和顺安康乐嘉善美"
    "沛然绍辉乃文启明维汉怀远伯仲叔季元亨利贞"
)
GIVEN_CHARS = list(dict.fromkeys(GIVEN_CHARS))

EN_SURNAMES = (
    "Smith Johnson Williams Brown Jones Garcia Miller Davis Rodriguez Martinez Hernandez Lopez "
    "Gonzalez Wilson Anderson Thomas Taylor Moore Jackson Martin Lee Perez Thompson White Harris "
    "Sanchez Clark Ramirez Lewis Robinson Walker Young Allen King Wright Scott Torres Nguyen Hill "
    "Flores Green Adams Nelson Baker Hall Rivera Campbell Mitchell Carter Roberts Gomez Phillips "
    "Evans Turner Diaz Parker Cruz Edwards Collins Reyes Stewart Morris Morales Murphy Cook Rogers "
    "Gutierrez Ortiz Morgan Cooper Peterson Bailey Reed Kelly Howard Ramos Kim Cox Ward Richardson "
    "Watson Brooks Chavez Wood James Bennett Gray Mendoza Ruiz Hughes Price Alvarez Castillo "
    "Sanders Patel Myers Long Ross Foster Jimenez Powell Jenkins Perry Russell Sullivan Bell "
    "Coleman Butler Henderson Barnes Fisher Vasquez Simmons Graham Murray Ford Hamilton Stone "
    "Wallace Woods Cole West Jordan Owens Reynolds Ellis Harrison Gibson McDonald Marshall Wells "
    "Fraser Schneider Fischer Weber Becker Wagner Hoffmann Dubois Laurent Moreau Rossi Bianchi "
    "Tanaka Suzuki Sato Watanabe Park Choi Kumar Singh Sharma Khan Ali Hansen Larsen Berg Novak"
).split()

# Trade words (字号) of invented companies: two characters, sometimes three.
TRADE_CHARS = list("华瑞达信恒通泰宏盛鑫源隆昌嘉诚德顺安康博远腾飞创新科联合众金银宝星辰润泽"
                   "海天云峰中正佳美优智慧捷迅锦绣万丰祥和兴旺鼎汇融建立亿晟昊骏凯旭灿坤乾")

INDUSTRIES = ["科技", "信息技术", "网络科技", "电子", "贸易", "商贸", "实业", "投资", "投资管理",
              "建设工程", "建筑工程", "房地产开发", "物业管理", "文化传媒", "广告", "餐饮管理",
              "医药", "生物科技", "环保科技", "新能源", "汽车销售", "物流", "供应链管理", "食品",
              "服装", "教育咨询", "企业管理咨询", "人力资源", "装饰工程", "机械设备", "电气",
              "化工", "软件", "数据服务", "农业发展", "旅游开发", "酒店管理", "融资租赁"]
COMPANY_FORMS = ["有限公司", "有限公司", "有限公司", "有限责任公司", "股份有限公司", "集团有限公司"]
DISTRICTS = ["南山区", "福田区", "罗湖区", "宝安区", "龙岗区", "朝阳区", "海淀区", "东城区", "西城区",
             "浦东新区", "徐汇区", "静安区", "黄浦区", "天河区", "越秀区", "番禺区", "西湖区", "滨江区",
             "余杭区", "鼓楼区", "玄武区", "江宁区", "武侯区", "锦江区", "高新区", "江汉区", "洪山区",
             "雁塔区", "碑林区", "岳麓区", "金水区", "历下区", "市南区", "思明区", "蜀山区", "开福区",
             "昌平区", "顺义区", "闵行区", "白云区", "萧山区", "雨花台区", "青羊区", "武昌区", "长安区"]
COUNTIES = ["昆山市", "江阴市", "义乌市", "慈溪市", "晋江市", "长沙县", "平阳县", "仙游县", "宁乡市",
            "丹阳市", "海宁市", "桐乡市", "诸暨市", "余姚市", "常熟市", "张家港市"]
ROAD_STEMS = ["科技园", "深南", "中山", "人民", "解放", "建设", "文三", "长江", "黄河", "学府", "滨河",
              "新华", "光明", "和平", "创业", "高新", "金融", "世纪", "迎宾", "花园", "湖滨", "东风",
              "延安", "淮海", "南京", "北京", "天府", "望京", "沿江", "幸福", "兴业", "朝阳", "复兴",
              "青年", "工业", "振兴", "友谊", "富强", "民主", "丰收", "华山", "泰山", "珠江", "香樟"]
ROAD_TYPES = ["路", "路", "大道", "街", "大街", "中路", "南路", "北路", "东路", "西路", "巷"]
ESTATES = ["阳光花园", "碧水湾", "锦绣华庭", "翠湖苑", "金色家园", "海景公寓", "紫荆小区", "和谐家园",
           "东方明珠苑", "绿地中心", "万达广场", "世纪大厦", "创新大厦", "科技大厦", "国际商务中心",
           "丽景名苑", "桃源居", "梧桐苑", "御景园", "龙湖天街", "时代广场"]
VILLAGES = ["王家村", "李庄村", "张湾村", "柳树村", "石桥村", "新民村", "红星村", "前进村", "河东村"]
TOWNS = ["城关镇", "新塘镇", "石岩街道", "西乡街道", "梅林街道", "龙华街道", "长安镇", "虎门镇", "同里镇"]

SCHOOL_STEMS = ["华东理工", "西南财经", "东北师范", "华中科技", "中南", "江南", "南方医科", "北方工业",
                "西北农林", "华南农业", "东华", "长江", "滨海", "云山", "明德", "启航", "实验"]
HOSPITAL_FORMS = ["第一人民医院", "第二人民医院", "中医院", "妇幼保健院", "中心医院", "人民医院",
                  "口腔医院", "儿童医院"]
LAWFIRM_STEMS = ["金诚", "大成方", "中正", "明理", "天平", "衡信", "德恒远", "信达", "公诚", "正大"]

ROLES = ["对接人", "审核人", "验收人", "承办人", "经办人", "负责人", "联系人", "项目经理", "复核人",
         "记录人", "制表人", "审批人", "签收人", "送达人", "见证人", "执行人", "调查人", "主办人",
         "协办人", "接待人", "值班人", "报告人", "发起人", "受理人", "审定人", "编制人", "校对人",
         "批准人", "填表人", "申报人", "陪同人", "介绍人", "证明人", "保证人", "收款人", "付款人",
         "项目负责人", "技术负责人", "安全员", "质检员", "采购员", "业务员", "销售代表", "客户经理",
         "班主任", "辅导员", "主治医师", "责任护士", "主管", "组长", "队长", "专员"]
TITLES = ["经理", "总监", "律师", "医生", "老师", "主任", "教授", "工程师", "会计", "董事长", "总经理",
          "副总", "科长", "处长", "局长", "院长", "校长", "法官", "检察官", "警官", "护士长", "秘书",
          "助理", "顾问", "厂长", "店长", "村长", "书记", "部长", "站长"]
HONORIFICS = ["先生", "女士", "小姐", "同志", "老师", "经理", "总"]
DEPARTMENTS = ["财务部", "人事部", "行政部", "市场部", "销售部", "技术部", "研发中心", "法务部", "采购部",
               "客服部", "质量部", "运营部", "办公室", "工程部", "信息中心", "审计部", "后勤处", "教务处"]
ANON = ["张某", "李某某", "王某甲", "赵某", "刘某某", "陈某", "某甲", "某乙", "杨某某", "黄某", "周某",
        "吴某某", "徐某", "孙某", "马某", "朱某", "胡某某", "郭某", "何某", "林某"]
COURT_ROLES = ["审判长", "审判员", "人民陪审员", "书记员", "法官助理", "执行员", "速录员"]

# Ordinary words that begin with a surname character, titles and brands: never entities.
HARD_NEGATIVES = (
    "王国 高兴 周末 黄金 常用 金额 方面 万一 任务 安全 石油 马上 白天 许多 何时 林业 程序 明天 文件 "
    "于是 时间 江河 钱包 高级 高速 高度 周期 周围 周年 黄色 金融 金属 方便 方案 方式 方法 方向 "
    "常规 常见 常委 常态 安排 安装 安静 和平 和谐 文化 文明 文字 平安 平时 平台 平均 明确 明显 "
    "明白 路线 路口 路费 华丽 华人 江山 海洋 田地 田园 温度 温暖 包括 包装 包含 关于 关系 关键 "
    "关注 关闭 成本 成功 成立 成果 成绩 成为 宋体 元旦 元素 元件 齐全 向前 向导 余额 余款 "
    "童年 童话 钟表 钟点 牛奶 牛肉 马路 马匹 龙头 史料 史诗 云端 云计算 苏醒 武器 武术 "
    "武汉热干面 夏天 夏季 秋天 秋季 冬天 春节 春天 雷电 雷达 霍乱 谢谢 谢意 严格 严重 严肃 "
    "杨树 柳树 朱红 白色 白菜 白酒 蓝色 蓝天 红色 红包 黑色 毛巾 毛衣 "
    "毛利 "
    "双方 个人 公司 公开 公安 公共 公平 公正 公众 公告 公示 公布 公积金 公里 公斤 "
    "司机 司法 司令 单位 单价 单据 单独 单元 计划 计算 计费 计量 经营 经济 经过 经理 经验 "
    "应当 应该 应用 应急 时候 时期 时代 利润 利息 利率 利益 全部 全面 全年 全额 全体 "
    "能力 能源 能够 通知 通过 通讯 都市 都是 从事 从而 相关 相应 相同 相信 查询 查看 查验 "
    "解决 解释 解除 付款 付费 终止 终端 满意 满足 满分 红利 益处 管理 管道 车辆 车间 车费 "
    "鲁莽 钱塘江 黄河 长江 泰山 华山 东方明珠 西湖 故宫 长城 "
    "微信 支付宝 淘宝 京东 抖音 快手 百度 钉钉 飞书 小红书 拼多多 美团 滴滴 "
    "苹果手机 华为手机 小米手机 茅台酒 五粮液 可口可乐 星巴克 麦当劳 肯德基 "
    "身份证 银行卡 营业执照 合同编号 发票 税号 社保卡 驾驶证 护照 户口本"
).split()

EN_ORG_STEMS = ["Brightwave", "Northstar", "Bluepeak", "Silverline", "Greenfield", "Redwood", "Goldcrest",
                "Evergreen", "Summit", "Horizon", "Pinnacle", "Crescent", "Harbor", "Lakeside",
                "Sunrise", "Keystone", "Ironbridge", "Oakridge", "Clearwater", "Westbrook"]
EN_ORG_TAILS = ["Technologies Ltd.", "Holdings Inc.", "Trading Co., Ltd.", "Logistics Limited",
                "Capital Partners", "Consulting Group", "Electronics Co., Ltd.", "Pharmaceuticals Inc.",
                "Software LLC", "Industries Corp."]
EN_STREETS = ["Main Street", "Park Avenue", "Oak Road", "Century Avenue", "Queen's Road", "Nathan Road",
              "Harbour Road", "King Street", "Market Street", "Elm Drive", "Lake Shore Drive"]
EN_CITIES = ["Shanghai", "Shenzhen", "Beijing", "Hong Kong", "Singapore", "London", "New York",
             "San Francisco", "Sydney", "Toronto", "Guangzhou", "Hangzhou"]


# Word classes of the segmenter's dictionary kept as ordinary words: nouns, verbs,
# adjectives, adverbs, times, places in the sense of directions, measures. Every kind of proper
# noun (nr*, ns, nt, nz) stays out, so no name the model must learn is taught as a word.
_WORD_TAGS = {"n", "v", "a", "vn", "an", "ad", "d", "t", "f", "s", "b", "m", "q", "z"}


def all_han(text):
    """Whether every character of `text` is a CJK unified ideograph (U+4E00..U+9FFF)."""
    return all("\u4e00" <= c <= "\u9fff" for c in text)


@functools.lru_cache(maxsize=None)
def common_words(min_freq=100):
    """Frequent two- and three-character Chinese words from the dictionary of Debian's
    python3-jieba, in the file's order: ordinary words to set where names usually stand. Read
    once per process: every generator of a training run asks for them."""
    import importlib.util
    spec = importlib.util.find_spec("jieba")
    if spec is None or not spec.submodule_search_locations:
        raise FileNotFoundError("python3-jieba is not installed (apt-get install python3-jieba)")
    path = os.path.join(list(spec.submodule_search_locations)[0], "dict.txt")
    out, seen = [], set()
    with open(path, encoding="utf-8") as f:
        for line in f:
            parts = line.split()
            if len(parts) != 3 or parts[2] not in _WORD_TAGS or int(parts[1]) < min_freq:
                continue
            w = parts[0]
            if 2 <= len(w) <= 3 and all_han(w) and "某" not in w and w not in seen:
                seen.add(w)
                out.append(w)
    return tuple(out)
