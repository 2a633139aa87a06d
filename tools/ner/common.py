"""What training, export and evaluation share: the labels, the vocabulary, the tokenizer the
engine uses, the decoder of label sequences, and the unlabelled prose of the documentation."""

import glob
import gzip
import hashlib
import os
import re
import subprocess

import generate
import realtext as R
import wordlists as W

TYPES = ["PERSON", "ORG", "LOC"]
LABELS = ["O"] + [f"{p}-{t}" for t in TYPES for p in "BIES"]
LABEL_ID = {l: i for i, l in enumerate(LABELS)}
SPECIALS = ["[PAD]", "[UNK]", "[CLS]", "[SEP]", "[MASK]"]
PAD, UNK, CLS, SEP = 0, 1, 2, 3
MAX_TOKENS = 254

# The White_Space property, as the engine's tokenizer skips it.
WHITESPACE = set("\t\n\v\f\r \u0085\u00a0\u1680\u2028\u2029\u202f\u205f\u3000") | \
    {chr(c) for c in range(0x2000, 0x200B)}


def is_ascii_alnum(c):
    return c < "\x80" and c.isalnum()


class Vocab:
    def __init__(self, tokens):
        self.tokens = tokens
        self.ids = {}
        for i, t in enumerate(tokens):
            self.ids[t] = i
        self.longest = max(len(t.encode("utf-8")) for t in tokens)

    def tokenize(self, text):
        """[(id, start, end)] exactly as the engine tokenizes."""
        out = []
        i, n = 0, len(text)
        while i < n:
            c = text[i]
            if c in WHITESPACE:
                i += 1
            elif is_ascii_alnum(c):
                j = i
                while j < n and is_ascii_alnum(text[j]):
                    j += 1
                word = text[i:j].lower()
                s, m = 0, j - i
                while s < m:
                    e = min(m, s + self.longest)
                    found = False
                    while e > s:
                        cand = ("##" if s else "") + word[s:e]
                        tid = self.ids.get(cand)
                        if tid is not None:
                            out.append((tid, i + s, i + e))
                            found = True
                            break
                        e -= 1
                    if not found:
                        out.append((UNK, i + s, i + m))
                        break
                    s = e
                i = j
            else:
                out.append((self.ids.get(c.lower(), UNK), i, i + 1))
                i += 1
        return out


def token_labels(tokens, ents):
    """BIOES label ids of the tokens for entities [(start, end, type)] in characters."""
    labels = [0] * len(tokens)
    for s, e, t in ents:
        idx = [k for k, (_, a, b) in enumerate(tokens) if a >= s and b <= e]
        if not idx:
            continue
        if len(idx) == 1:
            labels[idx[0]] = LABEL_ID["S-" + t]
        else:
            labels[idx[0]] = LABEL_ID["B-" + t]
            for k in idx[1:-1]:
                labels[k] = LABEL_ID["I-" + t]
            labels[idx[-1]] = LABEL_ID["E-" + t]
    return labels


def decode(tokens, label_ids):
    """Entity spans [(start, end, type)] of one label sequence, as the engine decodes them."""
    out, open_ = [], None

    def close():
        nonlocal open_
        if open_:
            out.append(tuple(open_))
        open_ = None

    for (_, a, b), li in zip(tokens, label_ids):
        lab = LABELS[li]
        if "-" not in lab:
            close()
            continue
        p, t = lab.split("-", 1)
        if p in ("B", "S"):
            close()
            open_ = [a, b, t]
            if p == "S":
                close()
        elif p in ("I", "E"):
            if open_ and open_[2] == t:
                open_[1] = b
            else:
                close()
                open_ = [a, b, t]
            if p == "E":
                close()
        else:
            close()
    close()
    return out


# ---- vocabulary ----------------------------------------------------------------------------------

PUNCT = "，。、；：？！“”‘’（）《》〈〉【】〔〕［］｛｝—…·～￥％＃＠＆＊＋－＝／＼｜＿＂＇｀＜＞" \
        "①②③④⑤⑥⑦⑧⑨⑩℃×÷±≤≥≈≠√∞°■□●○◆◇★☆▲△※→←↑↓「」『』﹏・"
EN_WORDS = (
    "the of and to in a is that for it as was with be by on not he i this are or his from at which "
    "but have an they you were her she there been if more when will would who so no we our us your "
    "please find attached revised contract best regards thank thanks email dear mr mrs ms dr hope "
    "this finds well from subject meeting on hi hello cheers sincerely joined manager director "
    "contact details agreement signed behalf yesterday about shipment office located attendees "
    "present quarterly results prepared reviewed forward team report due next week order invoice "
    "number according project schedule approved cc owner reviewer company ltd inc co limited group "
    "technologies holdings trading logistics capital partners consulting electronics software llc "
    "industries corp pharmaceuticals street road avenue drive shore lake queen king market park "
    "nathan harbour oak elm century city sales senior engineer account legal counsel hr consultant "
    "ceo cfo operations budget marketing annual product review design delivery payment service "
    "support training compliance audit planning apple windows excel office monday tuesday wednesday "
    "thursday friday saturday sunday january february march april may june july august september "
    "october november december china shenzhen shanghai beijing hong kong singapore london new york "
    "san francisco sydney toronto guangzhou hangzhou both ready went well file files user system "
    "data name time date type value option options command default line set use used using can "
    "may must should also all any each other some such only than then these those into out up "
    "one two three first last new see example program directory path mode error message"
).split()
SUFFIX_PIECES = ["##s", "##es", "##ed", "##ing", "##er", "##ers", "##ly", "##tion", "##ment",
                 "##ness", "##al", "##ic", "##ity", "##ive", "##able", "##ful", "##son", "##ton"]


def gb2312_hanzi():
    out = []
    for hi in range(0xB0, 0xF8):
        for lo in range(0xA1, 0xFF):
            try:
                out.append(bytes([hi, lo]).decode("gb2312"))
            except UnicodeDecodeError:
                pass
    return out


def build_vocab(extra_chars=()):
    tokens = list(SPECIALS)
    seen = set(tokens)

    def add(t):
        if t not in seen:
            seen.add(t)
            tokens.append(t)

    for c in "".join(chr(i) for i in range(0x21, 0x7F)).lower():
        add(c)
    for c in "abcdefghijklmnopqrstuvwxyz0123456789":
        add("##" + c)
    for p in SUFFIX_PIECES:
        add(p)
    for c in PUNCT:
        add(c.lower())
    for c in gb2312_hanzi():
        add(c)
    for c in extra_chars:
        add(c.lower())
    names = [n.lower() for n in W.EN_GIVEN + W.EN_SURNAMES + W.PINYIN_SURNAMES + W.PINYIN_SYLLABLES +
             R.EN_GIVEN_EXTRA + R.CANTONESE_SURNAMES]
    for w in names + EN_WORDS:
        if w.isascii() and w.isalnum():
            add(w)
    return Vocab(tokens)


# ---- unlabelled prose --------------------------------------------------------------------------

_NAMEY = re.compile(r"作者|翻译|译者|维护|校对|致谢|感谢|编写|版权|[Cc]opyright|AUTHOR|@|写的|编者|撰写")


_BREAKS = (".PP", ".P", ".LP", ".TP", ".IP", ".br", ".sp")
_FONT_LINE = re.compile(r"\.(?:B|I|BR|IR|RB|RI|BI|IB|SM|SB) (.*)")


def _roff_paragraphs(paths, skip_section, clean, skip_line=None, font_lines=False):
    """(file, paragraph) pairs of the manual pages `paths`: the text lines between section heads
    and paragraph breaks, joined. Sections whose head `skip_section` matches and lines that
    `skip_line` matches as written are left out; `clean` strips a line's escapes and answers None
    for a line to leave out. With `font_lines`, the words of font macros (.B, .IR …) are text."""
    out = []
    for path in paths:
        try:
            raw = gzip.open(path).read().decode("utf-8")
        except (OSError, UnicodeDecodeError, EOFError):
            continue
        skip = False
        para = []
        for line in raw.splitlines():
            if line.startswith(".SH") or line.startswith(".SS"):
                skip = bool(skip_section.search(line))
                if para:
                    out.append((path, "".join(para)))
                    para = []
                continue
            if skip or (skip_line and skip_line.search(line)):
                continue
            font = _FONT_LINE.match(line) if font_lines else None
            if font:
                # Words set in a font are part of the sentence: function names, constants, options.
                line = font.group(1).replace('"', "")
            elif line.startswith(".") or line.startswith("'"):
                if para and line[:3] in _BREAKS:
                    out.append((path, "".join(para)))
                    para = []
                continue
            line = clean(line)
            if line is not None:
                para.append(line.strip() + " ")
        if para:
            out.append((path, "".join(para)))
    return out


def manpage_paragraphs():
    """(file, paragraph) pairs of Chinese prose from the installed Chinese manual pages; lines
    that credit people are left out, so the prose holds no person names."""
    def clean(line):
        line = re.sub(r"\\f[BIRP]|\\f\(..|\\-|\\\(..|\\&|\\e|\\\*.|\\s[-+]?\d", "", line)
        return None if _NAMEY.search(line) else line

    paths = sorted(glob.glob("/usr/share/man/zh_CN/**/*.gz", recursive=True))
    keep = []
    for path, p in _roff_paragraphs(paths, _NAMEY, clean):
        p = p.strip()
        han = sum(1 for c in p if "\u4e00" <= c <= "\u9fff")
        if len(p) >= 20 and han >= 0.3 * len(p):
            keep.append((path, p))
    return keep


_EN_NAMEY_SECTION = re.compile(r"AUTHOR|COPYRIGHT|BUGS|HISTORY|SEE ALSO|CREDIT|THANK|MAINTAIN|CONTRIBUT|"
                               r"TRANSLAT|ACKNOWLEDG|LICENSE|LICENCE|COLOPHON", re.I)
_EN_NAMEY_LINE = re.compile(r"@|[Ww]ritten by|[Cc]opyright|[Mm]aintain|[Cc]ontributed|[Pp]atch(?:es)? by|"
                            r"[Oo]riginally by|[Tt]hanks to|[Rr]ewritten by|[Ii]mplemented by")


def english_manpage_paragraphs(packages=("manpages", "manpages-dev")):
    """(file, paragraph) pairs of English prose from the manual pages of Debian's `packages` (a
    fixed set, whatever else the machine has installed); sections and lines that credit people
    are left out, so the prose holds no person names. Its capitalised words (functions, options,
    standards, sentence starts) are no names."""
    def clean(line):
        return re.sub(r"\\f(?:\[[A-Z]*\]|\(..|.)|\\\(..|\\\[..\]|\\\*.|\\s[-+]?\d|\\", "", line)

    listed = subprocess.run(["dpkg", "-L", *packages], capture_output=True, text=True).stdout.split()
    paths = sorted(p for p in listed if p.endswith(".gz") and "/man/man" in p and os.path.isfile(p))
    keep, per_file = [], {}
    for path, p in _roff_paragraphs(paths, _EN_NAMEY_SECTION, clean, _EN_NAMEY_LINE, font_lines=True):
        p = re.sub(r"\s+", " ", p).strip()
        # A few paragraphs a page, so that no one family of pages fills the pool.
        if len(p) >= 80 and sum(c.isascii() for c in p) >= 0.97 * len(p) and per_file.get(path, 0) < 6:
            per_file[path] = per_file.get(path, 0) + 1
            keep.append((path, p))
    return keep


def held_out_file(path):
    """One in five manual pages is kept for the evaluation."""
    return int(hashlib.sha1(path.encode()).hexdigest(), 16) % 5 == 0


def corpus_docs(seed, n_docs, held_out, later=False, more=False, wide=False, orgs=False, words=False):
    g = generate.Generator(seed, held_out=held_out, later=later, more=more, wide=wide, orgs=orgs,
                           words=words)
    for _ in range(n_docs):
        genre, pieces = g.document()
        text, ents = generate.to_text(pieces)
        yield genre, text, ents
