/*
 * Turns the reason behind a failed operation into the Chinese sentence that the message boxes
 * show. A reason arrives as an English pattern with numbered holes plus the values for them, and
 * reasonText looks the pattern up in a fixed table, then fills the values into the sentence found
 * there. A pattern that the table lacks, or one with more values than can be filled, is shown in
 * the reason's own wording, so the user still gets the detail. The table is constant and no call
 * leaves state behind, so the functions can be called in any order.
 */
#include "reason_words.h"

#include "ui_text.h"


#include <QStringList>

#include <cstring>
#include <iterator>

namespace varnolt {

namespace {

// Each row pairs an English pattern, which serves as the lookup key, with its sentence. The key
// must equal the reason's words byte for byte, holes included; a changed space or comma sends that
// reason to the untranslated fallback. The hole numbers name values, not positions, so a sentence
// may reorder them, as the "from offset %3" row does. A sentence should keep each number of its
// key: QString::arg hands values out by rank, so with %2 dropped, %3 would receive the second
// value. A digit right after a hole would be read as part of its number.
const ReasonSentence kReasonSentences[] = {
    // Files, with the system's own words.
    {"cannot open %1: %2", "无法打开 %1: %2"},
    {"cannot read %1: %2", "无法读取 %1: %2"},
    {"cannot create %1: %2", "无法创建 %1: %2"},
    {"cannot replace %1: %2", "无法替换 %1: %2"},
    {"cannot write to %1: %2", "无法写入到 %1: %2"},
    {"cannot write %1: %2", "无法写入 %1: %2"},
    {"cannot read the size of %1: %2", "无法读取 %1 的大小: %2"},
    {"cannot copy into %1: %2", "无法复制到 %1: %2"},
    {"cannot create a spool file in %1: %2", "无法在 %1 中创建临时文件: %2"},
    {"cannot create an output with an empty name", "输出文件名为空, 无法创建"},
    {"%1 is %2, not a regular file", "%1 是 %2, 不是普通文件"},
    {"%1: larger than %2 bytes, not %3", "%1: 大于 %2 字节, 不是%3"},
    {"not enough memory to read %1", "内存不足, 无法读取 %1"},
    {"%1 holds %2 bytes, the output is %3 bytes", "%1 只能容纳 %2 字节, 而输出有 %3 字节"},
    {"%1 holds %2 bytes from offset %3, the output is %4 bytes",
     "%1 从偏移 %3 起只能容纳 %2 字节, 而输出有 %4 字节"},
    // An output that is an input.
    {"%1 is the key file %2; nothing written, so the key is kept",
     "%1 就是密钥文件 %2; 未写入任何内容, 密钥保持不变"},
    {"%1 is the input file %2; nothing written, so the input is kept",
     "%1 就是输入文件 %2; 未写入任何内容, 输入文件保持不变"},
    {"%1 and %2 name the same file; one output would replace the other, so nothing was written",
     "%1 和 %2 是同一个文件; 一个输出会覆盖另一个, 因此未写入任何内容"},
    // Key files.
    {"%1: the file is empty; an RSA private key PEM file is needed",
     "%1: 文件为空; 需要 RSA 私钥 PEM 文件"},
    {"%1: not a PEM file; an RSA private key PEM file (\"PRIVATE KEY\" or \"RSA PRIVATE KEY\") is "
     "needed",
     "%1: 不是 PEM 文件; 需要 RSA 私钥 PEM 文件 (\"PRIVATE KEY\" 或 \"RSA PRIVATE KEY\")"},
    {"%1: the \"%2\" PEM block has no matching END line (is the file cut short?)",
     "%1: \"%2\" PEM 块没有对应的 END 行 (文件是否不完整?)"},
    {"%1: not an RSA private key (a PEM block labelled \"%2\")",
     "%1: 不是 RSA 私钥 (PEM 块的标签为 \"%2\")"},
    {"%1: a public key; an RSA private key is needed", "%1: 这是公钥; 需要 RSA 私钥"},
    {"%1: encrypted private keys are not supported", "%1: 不支持加密的私钥"},
    {"%1: the PEM block's Base64 text is damaged", "%1: PEM 块的 Base64 文本已损坏"},
    {"%1: the key data in the PEM block is damaged or cut short",
     "%1: PEM 块中的密钥数据已损坏或不完整"},
    {"%1: not an RSA private key (%2)", "%1: 不是 RSA 私钥 (%2)"},
    {"%1: the key has more than two primes; a two-prime RSA key is needed",
     "%1: 密钥有两个以上的素数; 需要两个素数的 RSA 密钥"},
    {"%1: public exponent %2 is not usable (it must be odd and at least 3)",
     "%1: 公钥指数 %2 不可用 (必须为奇数且至少为 3)"},
    {"%1: the key's numbers do not belong together (n is not p*q, or e*d is not 1 modulo p-1 and "
     "q-1)",
     "%1: 密钥的各个数值不相配 (n 不等于 p*q, 或 e*d 模 p-1 和 q-1 不为 1)"},
    {"%1: the modulus has %2 bits; a 2048-bit RSA key is needed",
     "%1: 模数为 %2 位; 需要 2048 位的 RSA 密钥"},
    {"%1: the public exponent has %2 bits; the key certificate holds at most 32",
     "%1: 公钥指数为 %2 位; 密钥证书最多容纳 32 位"},
    {"%1: the private exponent has %2 bits; a 2048-bit RSA key's has 2017 to 2048",
     "%1: 私钥指数为 %2 位; 2048 位 RSA 密钥的私钥指数为 2017 到 2048 位"},
    {"%1: a public key cannot sign; give the private key or a signature made elsewhere",
     "%1: 公钥无法签名; 请指定私钥, 或在别处制作的签名"},
    {"%1: no \"PUBLIC KEY\" PEM block (SubjectPublicKeyInfo) in it",
     "%1: 其中没有 \"PUBLIC KEY\" PEM 块 (SubjectPublicKeyInfo)"},
    {"%1: the public key is not an RSA key", "%1: 该公钥不是 RSA 密钥"},
    // The image key against the certificate, the AES key against the image.
    {"%1: not the image key of the key certificate (its n and e differ from the certificate's "
     "image key fields); the boot ROM would reject the image",
     "%1: 不是密钥证书中的镜像密钥 (其 n 和 e 与证书的镜像密钥字段不同); BootROM 会拒绝该镜像"},
    {"%1: %2 bytes, not an AES key of 16 or 32", "%1: %2 字节, 不是 16 或 32 字节的 AES 密钥"},
    {"%1 holds a %2-byte AES key, but the image was encrypted with a key of key_size %3 bytes",
     "%1 中是 %2 字节的 AES 密钥, 但镜像加密时所用密钥的 key_size 为 %3 字节"},
    {"the image's header_tag does not verify with %1: not the key it was encrypted with, or a "
     "changed header",
     "镜像的 header_tag 无法用 %1 验证: 不是加密时所用的密钥, 或镜像头已被改动"},
    {"the image's code_tag does not verify with %1: its encrypted code has been changed",
     "镜像的 code_tag 无法用 %1 验证: 其加密的代码已被改动"},
    {"%1: %2 bytes, an IV file has at least %3", "%1: %2 字节, IV 文件至少应有 %3 字节"},
    // A file that is not an image.
    {"%1 is shorter than the 256-byte image header; only an image (plain, signed or encrypted) "
     "can be laid out for the boot ROM",
     "%1 短于 256 字节的镜像头; 只有镜像 (未签名、已签名或已加密) 才能为 BootROM 排布"},
    {"%1 does not begin with the image header magic \"IMGH\"; only an image (plain, signed or "
     "encrypted) can be laid out for the boot ROM",
     "%1 不以镜像头标识 \"IMGH\" 开头; 只有镜像 (未签名、已签名或已加密) 才能为 BootROM 排布"},
    {"%1 has an image header whose header_crc does not match; only an image (plain, signed or "
     "encrypted) can be laid out for the boot ROM",
     "%1 的镜像头 header_crc 不符; 只有镜像 (未签名、已签名或已加密) 才能为 BootROM 排布"},
    {"%1 has an image header with flags no image state has; only an image (plain, signed or "
     "encrypted) can be laid out for the boot ROM",
     "%1 的镜像头 flags 不属于任何镜像状态; 只有镜像 (未签名、已签名或已加密) 才能为 BootROM "
     "排布"},
    {"%1 has a size that does not fit its header's code_length and flags; only an image (plain, "
     "signed or encrypted) can be laid out for the boot ROM",
     "%1 的大小与其镜像头的 code_length 和 flags 不符; 只有镜像 (未签名、已签名或已加密) "
     "才能为 BootROM 排布"},
    {"%1 is not an image: it has no image header (neither the magic \"IMGH\" nor a matching "
     "header_crc); a raw program needs the pre-header first",
     "%1 不是镜像: 它没有镜像头 (既无标识 \"IMGH\", header_crc 也不符); 原始程序需先加上前置头"},
    {"%1 is not an image: its %2 bytes cannot hold the 256-byte image header; a raw program "
     "needs the pre-header first",
     "%1 不是镜像: 其 %2 字节容不下 256 字节的镜像头; 原始程序需先加上前置头"},
    // The pre-header's program.
    {"the program file %1 is empty", "程序文件 %1 为空"},
    {"the program file %1 changed its size while it was read",
     "程序文件 %1 在读取时大小发生了变化"},
    {"the program file %1 is larger than %2 bytes: padded to 16 bytes behind the 256-byte header, "
     "its image would pass the boot ROM's 32-bit sizes",
     "程序文件 %1 大于 %2 字节: 在 256 字节的镜像头之后补齐到 16 字节, 其镜像会超出 BootROM 的 32 "
     "位大小"},
    // Keys on tokens.
    {"%1: the token %2 refused the PIN (wrong PIN)", "%1: 令牌 %2 拒绝了该 PIN (PIN 错误)"},
    {"%1: the token %2 has locked its PIN", "%1: 令牌 %2 已锁定其 PIN"},
    {"%1: cannot log in to the token %2: %3", "%1: 无法登录令牌 %2: %3"},
    {"%1: cannot read the PIN from pin-source %2", "%1: 无法从 pin-source %2 读取 PIN"},
    {"%1: no token matches (tokens present: %2)", "%1: 没有匹配的令牌 (现有令牌: %2)"},
    {"%1: no token matches (tokens present: %2); %3", "%1: 没有匹配的令牌 (现有令牌: %2); %3"},
    {"%1: no module matches the URI", "%1: 没有与该 URI 匹配的模块"},
    {"%1: %2 tokens match (%3); name one with token=",
     "%1: 有 %2 个令牌匹配 (%3); 请用 token= 指定其中一个"},
    {"%1: no private key on the token \"%2\" matches%3", "%1: 令牌 \"%2\" 上没有私钥匹配%3"},
    {"%1: more than one private key on the token \"%2\" matches%3; name one with object= or id=",
     "%1: 令牌 \"%2\" 上有多个私钥匹配%3; 请用 object= 或 id= 指定其中一个"},
    {"%1: cannot open a session with the token \"%2\": %3", "%1: 无法与令牌 \"%2\" 建立会话: %3"},
    {"%1: not a usable PKCS #11 URI: %2", "%1: 不是可用的 PKCS #11 URI: %2"},
    {"%1: the URI has an attribute this program does not know; it would match no key",
     "%1: 该 URI 含有本程序不认识的属性; 它不会匹配任何密钥"},
    {"%1: cannot load the PKCS #11 module %2: %3", "%1: 无法加载 PKCS #11 模块 %2: %3"},
    {"%1: the PKCS #11 module %2 did not start: %3", "%1: PKCS #11 模块 %2 未能启动: %3"},
    {"%1: no PKCS #11 module is configured with p11-kit; name one with module-path=",
     "%1: p11-kit 中没有配置 PKCS #11 模块; 请用 module-path= 指定一个"},
    {"%1: the token did not sign: %2", "%1: 令牌未能签名: %2"},
    {"%1: the token's signature does not verify with its public key",
     "%1: 令牌的签名无法用其公钥验证"},
    // More that the pages can meet.
    {"%1: the token %2 needs its PIN: give pin-value or pin-source in the URI, set "
     "VARNOLT_PKCS11_PIN, or run on a terminal to be asked",
     "%1: 令牌 %2 需要 PIN: 请在 URI 中给出 pin-value 或 pin-source, 设置 VARNOLT_PKCS11_PIN, "
     "或在终端中运行以便询问"},
    {"%1: the token %2 needs its PIN, and there is no terminal to ask it on; a PIN in the URI or "
     "in VARNOLT_PKCS11_PIN goes only to the one token named",
     "%1: 令牌 %2 需要 PIN, 但没有可询问的终端; URI 中或 VARNOLT_PKCS11_PIN 中的 PIN "
     "只用于所指定的那一个令牌"},
    {"%1: %2 (earlier in this operation; not tried again)",
     "%1: %2 (本次操作中已出现过; 不再重试)"},
    {"%1: the key cannot be opened on its token", "%1: 无法在其令牌上打开该密钥"},
    {"%1: the key is on a PKCS #11 token, and the token never gives out the private exponent d",
     "%1: 该密钥在 PKCS #11 令牌上, 令牌从不给出私有指数 d"},
    {"%1: the token \"%2\" failed the search for the key: %3", "%1: 令牌 \"%2\" 查找密钥失败: %3"},
    {"%1: the token does not give the key's modulus and exponent",
     "%1: 令牌不提供该密钥的模数和指数"},
    {"%1: the token does not tell the key's type", "%1: 令牌不提供该密钥的类型"},
    {"%1: the token's key is not an RSA key; the boot ROM takes only 2048-bit RSA keys",
     "%1: 令牌上的密钥不是 RSA 密钥; BootROM 只接受 2048 位 RSA 密钥"},
    {"%1: the token's key has a public exponent that is even, below 3 or wider than 32 bits",
     "%1: 令牌上密钥的公开指数为偶数、小于 3 或超过 32 位"},
    {"%1: the token's modulus and exponent make no RSA key",
     "%1: 令牌给出的模数和指数构不成 RSA 密钥"},
    {"%1: the token signs with this key only by hashing the signed bytes itself "
     "(CKM_SHA256_RSA_PKCS), and only their digest is at hand here",
     "%1: 令牌只能自行对被签名的字节做哈希后用此密钥签名 (CKM_SHA256_RSA_PKCS), 而此处只有其摘要"},
    {"%1: the public key object with the private key's id is not its other half (a stray public "
     "key): a key hash or certificate made from it would never verify",
     "%1: 与私钥 id 相同的公钥对象不是其另一半 (多余的公钥): 由它生成的公钥哈希或证书永远无法验证"},
    {"%1: %2 bytes, not a key certificate of %3", "%1: %2 字节, 不是 %3 字节的密钥证书"},
    {"%1 holds %2 bytes; a key hash file has 32", "%1 中有 %2 字节; 公钥哈希文件应为 32 字节"},
    {"%1 is encrypted (FLAG_ENCRYPTED): give its AES key",
     "%1 已加密 (FLAG_ENCRYPTED): 请指定其 AES 密钥"},
    {"cannot read %1", "无法读取 %1"},
    {"cannot write %1", "无法写入 %1"},
    {"memory ran out", "内存不足"},
    {"cannot draw an IV from the system's secure random source", "无法从系统的安全随机源取得 IV"},
};

// The sentence with every hole filled in one pass, so a value is never
// scanned for holes of its own.
QString filled(const QString& sentence, const std::vector<std::string>& values) {
    // The values are bytes in the local 8-bit encoding, the one the pages use when they pass file
    // paths on, so they are decoded as such and not as UTF-8. A file name with Chinese characters
    // depends on this.
    QStringList v;
    for (const std::string& value : values)
        v << QString::fromLocal8Bit(value.data(), int(value.size()));
    // The multi-argument arg() takes its values as separate parameters, hence one case for each
    // count. Chaining single arg() calls would go wrong on a file name such as "a%2.bin": in
    // "cannot open %1: %2" the first call puts the name in, and the second then replaces the %2
    // inside the name as well as the real one. With arg(v[0], v[1]) the name stays "a%2.bin".
    switch (v.size()) {
    // A sentence without holes, such as the one for "memory ran out", goes out untouched; arg() on
    // it would find no place for a value.
    case 0:
        return sentence;
    // One value needs no special care, since no second call follows that could scan it.
    case 1:
        return sentence.arg(v[0]);
    case 2:
        return sentence.arg(v[0], v[1]);
    case 3:
        return sentence.arg(v[0], v[1], v[2]);
    case 4:
        return sentence.arg(v[0], v[1], v[2], v[3]);
    case 5:
        return sentence.arg(v[0], v[1], v[2], v[3], v[4]);
    case 6:
        return sentence.arg(v[0], v[1], v[2], v[3], v[4], v[5]);
    case 7:
        return sentence.arg(v[0], v[1], v[2], v[3], v[4], v[5], v[6]);
    case 8:
        return sentence.arg(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
    // Reached with nine values exactly, because reasonText turns away anything longer before it
    // calls this. From a caller without that check, the tenth value and later ones would be
    // dropped silently.
    default:
        return sentence.arg(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
    }
}

} // namespace

// Builds a new vector at each call, in table order, so a caller may sort or change its copy
// without touching the lookup.
std::vector<ReasonSentence> reasonSentences() {
    return {std::begin(kReasonSentences), std::end(kReasonSentences)};
}

// Finds the sentence for an English pattern, holes still unfilled, by a linear search. Null means
// there is no translation, which is an ordinary result that the caller has to handle. A pointer
// that is returned stays valid for the whole run, because the table has static storage.
const char* reasonSentence(const char* words) {
    // strcmp must not be given a null pointer, so this test has to come before the loop.
    if (words == nullptr)
        return nullptr;
    // Compares the characters and not the pointers: equal literals in different source files need
    // not share an address. If a key stood in the table twice, the first row would win.
    for (const ReasonSentence& s : kReasonSentences)
        if (std::strcmp(s.words, words) == 0)
            return s.sentence;
    return nullptr;
}

// Gives the text for a message box. For the words "%1: %2 bytes, an IV file has at least %3" with
// the values "iv.bin", "10" and "24", the result is "iv.bin: 10 字节, IV 文件至少应有 24 字节".
QString reasonText(const Reason& reason) {
    // An empty reason gives an empty string, not a general phrase. The verify page relies on that:
    // it tests isEmpty() and shows the file's path instead.
    if (reason.empty())
        return QString();
    // The lookup uses the bare pattern, before any value goes in; a finished text such as "cannot
    // read a.bin" would match no row.
    const char* sentence = reasonSentence(reason.words);
    // Nine is the most that one arg() call takes, and so the most that filled can place. With ten
    // values the reason's own text is shown even if the table has a sentence for it.
    if (sentence == nullptr || reason.values.size() > 9) {
        // Kept in a variable so that data() and size() below refer to the same string.
        const std::string text = reason.text();
        // The reason's own text can carry file names too, so it is decoded like the values in
        // filled.
        return QString::fromLocal8Bit(text.data(), int(text.size()));
    }
    // uiText sees only the sentence from the table. The values join afterwards, because they need
    // the local decoding that filled gives them.
    return filled(uiText(sentence), reason.values);
}

} // namespace varnolt
