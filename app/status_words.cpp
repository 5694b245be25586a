/*
 * Turns the result status of signing, encrypting, burning and key operations into a fixed Chinese
 * sentence for the window, or null where there is none. Each status type has its own overload, so
 * the argument's type picks the table; the overloads share nothing but the constants, keep no
 * state and can be called in any order. A returned pointer refers to a string literal, so it stays
 * valid for the whole run and must not be freed. The sentence comes back untranslated: it is the
 * lookup key for the translation, which the caller still has to apply.
 */
#include "status_words.h"

namespace varnolt {

namespace {

// Words of statuses several operations share.
constexpr const char* kNoMemory = "内存不足";
constexpr const char* kImageTooShort = "镜像短于其 256 字节的镜像头";
constexpr const char* kNotAnImage = "该文件不是镜像";
constexpr const char* kHeaderCrcMismatch = "镜像头校验和不符";
constexpr const char* kWrongSize = "镜像长度与其镜像头不符";
// Worded as a pair of lengths because both are legal: 16 bytes make an AES-128 key, 32 bytes an
// AES-256 key. A file of 24 bytes, though a valid AES-192 length, falls under this sentence.
constexpr const char* kAesKeySize = "AES 密钥文件既不是 16 字节也不是 32 字节";
// Three overloads return this one, the certificate's under the status name ImageKeyUnreadable, so
// an edit here shows in signing, encrypting and certificate making alike.
constexpr const char* kImageKeyUnusable = "镜像密钥文件中没有可用的 RSA 私钥";
constexpr const char* kImageKeyNot2048 = "镜像密钥不是 2048 位的 RSA 密钥";
constexpr const char* kImageKeyOpenFailed = "无法打开镜像密钥文件";
constexpr const char* kOutputIsKey = "输出指向一个密钥文件; 未写入任何内容";
constexpr const char* kOutputIsInput = "输出指向其中一个输入文件; 未写入任何内容";
constexpr const char* kRootKeyOpenFailed = "无法打开根密钥文件";
constexpr const char* kRootKeyReadFailed = "根密钥文件未能完整读取";
constexpr const char* kRootKeyUnreadable = "根密钥文件中没有可用的 RSA 私钥";
// Two conditions in one sentence: a modulus of 2048 bits and a public exponent that fits in 32
// bits. The usual exponent 65537 fits; 2^32 itself is already too large.
constexpr const char* kRootKeySizeWrong = "根密钥不是指数小于 2^32 的 RSA-2048 密钥";
constexpr const char* kRandomSourceFailed = "系统的随机源失败; 未写入任何内容";
// Speaks of a file that turned up at the output path while the operation ran, and tells the user
// that file was kept. It must not be reused for a plain creation failure, which has its own
// sentence below.
constexpr const char* kOutputExists = "其间输出路径上出现了一个文件, 已保留该文件";
constexpr const char* kOutputFileCreateFailed = "未能创建输出文件";
constexpr const char* kOutputFileWriteFailed = "输出文件未能完整写入";
constexpr const char* kImageSignatureRefused =
    "该签名不是证书中的镜像密钥对此镜像的签名; 未写入任何内容";

} // namespace

// Null has two meanings here: success, and a failure that has no sentence of its own. A caller
// must therefore test the status itself and never read null as success.
const char* statusWords(image::SignStatus status) {
    using image::SignStatus;
    switch (status) {
    case SignStatus::Ok:
    case SignStatus::MissingArgument:
    case SignStatus::CertOpenFailed:
    case SignStatus::ImageKeyOpenFailed:
    case SignStatus::ImageOpenFailed:
    case SignStatus::CertReadFailed:
    case SignStatus::ImageKeyReadFailed:
    case SignStatus::ImageReadFailed:
    case SignStatus::AesKeyOpenFailed:
    case SignStatus::AesKeyReadFailed:
    case SignStatus::CreateFailed:
    case SignStatus::WriteFailed:
        return nullptr;
    case SignStatus::NoMemory:
        return kNoMemory;
    case SignStatus::CertSize:
        // The same length in both notations: 0x30C is 3 * 256 + 12 = 780.
        return "证书文件不是 780 (0x30C) 字节";
    case SignStatus::ImageTooShort:
        return kImageTooShort;
    case SignStatus::NotAnImage:
        return kNotAnImage;
    case SignStatus::AlreadySigned:
        return "镜像已签名";
    case SignStatus::HeaderCrcMismatch:
        return kHeaderCrcMismatch;
    case SignStatus::WrongSize:
        return kWrongSize;
    case SignStatus::AesKeyMissing:
        // An encrypted image needs its AES key even for signing, because its tags are checked with
        // the key and a new header_tag is made with it.
        return "镜像已加密: 请指定其 AES 密钥文件";
    case SignStatus::AesKeySize:
        return kAesKeySize;
    case SignStatus::AesKeyNotKeySize:
        // Differs from AesKeySize: the file has a legal length, but not the one the image
        // declares, such as 32 bytes for an image whose key_size says 16.
        return "AES 密钥的长度与镜像的 key_size 不符";
    case SignStatus::HeaderTagMismatch:
        return "镜像的 header_tag 无法用该 AES 密钥验证";
    case SignStatus::CodeTagMismatch:
        return "镜像的 code_tag 无法用该 AES 密钥验证; 未写入任何内容";
    case SignStatus::AesInitFailed:
    case SignStatus::GcmInitFailed:
    case SignStatus::HeaderTagFailed:
        // Setting up AES-GCM and computing the tag share one sentence, since in signing both serve
        // only the new header_tag. The encryption overload words its setup failures separately.
        return "生成新的 header_tag 时 AES-GCM 失败";
    case SignStatus::ImageKeyUnusable:
        return kImageKeyUnusable;
    case SignStatus::ImageKeyNot2048:
        return kImageKeyNot2048;
    case SignStatus::ImageKeyNotCertKey:
        return "镜像密钥不是证书中的镜像密钥";
    case SignStatus::OutputIsKey:
        return kOutputIsKey;
    case SignStatus::OutputIsInput:
        return kOutputIsInput;
    case SignStatus::DigestFailed:
    case SignStatus::SegmentDigestFailed:
    case SignStatus::FinalDigestFailed:
        return "无法计算镜像摘要";
    case SignStatus::SignFailed:
        return "无法生成镜像签名";
    case SignStatus::SignatureRefused:
        return kImageSignatureRefused;
    }
    // The switch has no default, so a compiler that checks enum switches can point out a status
    // added without a case. This return serves a value that matches no case.
    return nullptr;
}

// Unlike the signing overload, this one gives open and read failures their own sentences, so null
// comes back only for Ok or a value outside the cases. Several sentences concern signatures
// because encrypting a signed image changes what was signed, and the signature has to be made
// anew.
const char* statusWords(image::EncStatus status) {
    using image::EncStatus;
    switch (status) {
    case EncStatus::Ok:
        return nullptr;
    case EncStatus::MissingArgument:
        return "未给出路径";
    case EncStatus::AesKeyOpenFailed:
        return "无法打开 AES 密钥文件";
    case EncStatus::IvOpenFailed:
        return "无法打开 IV 文件";
    case EncStatus::ImageOpenFailed:
        return "无法打开镜像";
    case EncStatus::AesKeySize:
        return kAesKeySize;
    case EncStatus::AesKeyReadFailed:
        return "无法读取 AES 密钥文件";
    case EncStatus::IvReadFailed:
        return "无法读取 IV 文件";
    case EncStatus::IvTooShort:
        return "IV 文件短于 24 字节";
    case EncStatus::ImageReadFailed:
        return "无法读取镜像";
    case EncStatus::ImageTooShort:
        return kImageTooShort;
    case EncStatus::NotAnImage:
        return kNotAnImage;
    case EncStatus::AlreadyEncrypted:
        return "镜像已加密";
    case EncStatus::HeaderCrcMismatch:
        return kHeaderCrcMismatch;
    case EncStatus::WrongSize:
        return kWrongSize;
    case EncStatus::ImageKeyMissing:
        // The image key is asked for only when the image carries a signature, which must be
        // replaced by a new one.
        return "镜像已签名: 请指定其镜像密钥文件";
    case EncStatus::ImageKeyOpenFailed:
        return kImageKeyOpenFailed;
    case EncStatus::ImageKeyReadFailed:
        return "无法读取镜像密钥文件";
    case EncStatus::ImageKeyUnusable:
        return kImageKeyUnusable;
    case EncStatus::ImageKeyNot2048:
        return kImageKeyNot2048;
    case EncStatus::AesInitFailed:
    case EncStatus::GcmInitFailed:
        // Covers setup alone; a failure while encrypting or making the tag gets the shorter
        // sentence further down.
        return "无法用该 AES 密钥设置 AES-GCM";
    case EncStatus::NoMemory:
        return kNoMemory;
    case EncStatus::OutputIsKey:
        return kOutputIsKey;
    case EncStatus::OutputIsInput:
        return kOutputIsInput;
    case EncStatus::CreateFailed:
        return "无法创建输出文件";
    case EncStatus::ImageEndedEarly:
        // This and the next case are the two ways the bytes read can disagree with the header's
        // length: too few or too many.
        return "镜像在其镜像头给出的长度之前就结束了; 未写入任何内容";
    case EncStatus::ImageTooLong:
        return "镜像超出了其镜像头给出的长度; 未写入任何内容";
    case EncStatus::ImageKeyNotCertKey:
        return "镜像密钥不是证书中的镜像密钥; 未写入任何内容";
    case EncStatus::DigestFailed:
    case EncStatus::SegmentDigestFailed:
    case EncStatus::FinalDigestFailed:
        return "新签名的镜像摘要计算失败";
    case EncStatus::SignFailed:
        return "无法生成新的镜像签名";
    case EncStatus::EncryptFailed:
    case EncStatus::HeaderTagFailed:
        return "AES-GCM 失败";
    case EncStatus::WriteFailed:
        return "输出文件未能完整写入; 未写入任何内容";
    case EncStatus::SignatureRefused:
        return kImageSignatureRefused;
    case EncStatus::NothingToSign:
        return "镜像未签名: 没有需要制作的签名; 未写入任何内容";
    }
    return nullptr;
}

const char* statusWords(media::BurnStatus status) {
    using media::BurnStatus;
    switch (status) {
    case BurnStatus::Ok:
        return nullptr;
    case BurnStatus::ImageOpenFailed:
        return "镜像文件无法打开";
    case BurnStatus::EraseGranTooSmall:
        return "擦除单元必须能容纳 32 字节的烧录头";
    case BurnStatus::NoMemory:
        return "内存耗尽";
    case BurnStatus::TooLarge:
        // The limit applies to the erase unit and the image together, so an image slightly under 4
        // GiB can still be refused once the erase unit is added.
        return "擦除单元和镜像超出了烧录镜像可寻址的 4 GiB";
    case BurnStatus::ImageReadFailed:
        return "无法读取镜像文件";
    case BurnStatus::ImageTooShort:
    case BurnStatus::BadMagic:
    case BurnStatus::HeaderCrcMismatch:
    case BurnStatus::BadFlags:
    case BurnStatus::WrongSize:
        // Five different header checks end in one sentence, so the text alone does not tell which
        // of them failed; the status does.
        return "输入的不是镜像 (未签名、已签名或已加密); 未写入任何内容";
    case BurnStatus::CreateFailed:
        return "输出文件无法创建";
    case BurnStatus::WriteFailed:
        return "输出文件未能写入; 原位置未放入任何内容";
    }
    return nullptr;
}

const char* statusWords(keys::CertStatus status) {
    using keys::CertStatus;
    switch (status) {
    case CertStatus::Ok:
        return nullptr;
    case CertStatus::CidOutOfRange:
        // Both ends are included, giving five valid values.
        return "CID 必须为 0 到 4";
    case CertStatus::RootKeyOpenFailed:
        return kRootKeyOpenFailed;
    case CertStatus::RootKeyReadFailed:
        return kRootKeyReadFailed;
    case CertStatus::ImageKeyOpenFailed:
        return kImageKeyOpenFailed;
    case CertStatus::ImageKeyReadFailed:
        return "镜像密钥文件未能完整读取";
    case CertStatus::OutputIsKey:
        return "输出是其中一个密钥文件; 未写入任何内容";
    case CertStatus::OutputIsInput:
        return "输出就是签名文件; 未写入任何内容";
    case CertStatus::RootKeyUnreadable:
        return kRootKeyUnreadable;
    case CertStatus::ImageKeyUnreadable:
        return kImageKeyUnusable;
    case CertStatus::RootKeySizeWrong:
        return kRootKeySizeWrong;
    case CertStatus::ImageKeySizeWrong:
        return "镜像密钥不是指数小于 2^32 的 RSA-2048 密钥";
    case CertStatus::KeyNumberUnavailable:
        return "无法从密钥中取得其模数或指数";
    case CertStatus::DigestFailed:
        return "证书的 SHA-256 计算失败";
    case CertStatus::SignFailed:
        return "根密钥无法对证书签名";
    case CertStatus::SignatureSizeWrong:
        // A signature is as long as the modulus: 2048 bits / 8 = 256 bytes.
        return "根密钥的签名不是 256 字节";
    case CertStatus::SignatureRefused:
        return "该签名不是根密钥对此证书的签名; 未写入任何内容";
    case CertStatus::NoMemory:
        return kNoMemory;
    case CertStatus::CreateFailed:
        return "无法创建证书文件";
    case CertStatus::WriteFailed:
        return "证书文件未能完整写入";
    }
    return nullptr;
}

// This operation has two outputs, the public key and then its hash. The ending of a sentence tells
// what is left on disk, so it must follow the order of writing: a hash failure comes after the
// public key was written.
const char* statusWords(keys::RootPublicKeyStatus status) {
    using Status = keys::RootPublicKeyStatus;
    switch (status) {
    case Status::Ok:
        return nullptr;
    case Status::KeyOpenFailed:
        return kRootKeyOpenFailed;
    case Status::KeyNoMemory:
        return "内存中容纳不下根密钥文件";
    case Status::KeyReadFailed:
        return kRootKeyReadFailed;
    case Status::OutputIsKey:
        return "有一个输出就是根密钥文件; 未写入任何内容";
    case Status::OutputsAreOne:
        return "两个输出指向同一个文件; 未写入任何内容";
    case Status::KeyUnreadable:
        return kRootKeyUnreadable;
    case Status::KeySizeWrong:
        return kRootKeySizeWrong;
    case Status::KeyNumberUnavailable:
        return "无法从根密钥中取得其模数或指数";
    case Status::ExportFailed:
        return "无法将公钥写成 PEM 文本";
    case Status::NoMemory:
        return kNoMemory;
    case Status::PublicKeyCreateFailed:
        return "无法创建公钥文件; 未写入任何内容";
    case Status::PublicKeyWriteFailed:
        return "公钥文件未能完整写入";
    case Status::HashFailed:
        return "根密钥的 SHA-256 计算失败; 只写入了公钥";
    case Status::HashCreateFailed:
        return "无法创建公钥哈希文件; 只写入了公钥";
    case Status::HashWriteFailed:
        return "公钥哈希文件未能完整写入; 只写入了公钥";
    }
    return nullptr;
}

const char* statusWords(keys::KeyDataStatus status) {
    using keys::KeyDataStatus;
    switch (status) {
    case KeyDataStatus::Ok:
        return nullptr;
    case KeyDataStatus::KeyOnToken:
        // Refused by the nature of the token: it signs with the private key inside and does not
        // hand out d, which the array is made of.
        return "密钥在 PKCS #11 令牌上, 而令牌从不交出 .dkey 数组所需的私钥指数 d; 未写入任何内容";
    case KeyDataStatus::KeyOpenFailed:
        return "无法打开密钥文件";
    case KeyDataStatus::KeyNoMemory:
        return "内存中容纳不下密钥文件";
    case KeyDataStatus::KeyReadFailed:
        return "密钥文件未能完整读取";
    case KeyDataStatus::OutputIsKey:
        return "输出就是密钥文件; 未写入任何内容";
    case KeyDataStatus::KeyUnreadable:
        return "密钥文件中没有可用的 RSA 私钥";
    case KeyDataStatus::KeySizeWrong:
        return "密钥不是指数小于 2^32 的 RSA-2048 密钥";
    case KeyDataStatus::KeyNumberUnavailable:
        return "无法从密钥中取得私钥指数";
    case KeyDataStatus::NoMemory:
        return kNoMemory;
    case KeyDataStatus::CreateFailed:
        return kOutputFileCreateFailed;
    case KeyDataStatus::WriteFailed:
        return kOutputFileWriteFailed;
    }
    return nullptr;
}

const char* statusWords(keys::RsaKeyStatus status) {
    using keys::RsaKeyStatus;
    switch (status) {
    case RsaKeyStatus::Ok:
        return nullptr;
    case RsaKeyStatus::RandomSourceFailed:
        return kRandomSourceFailed;
    case RsaKeyStatus::PrngInitFailed:
        return "无法设置随机数生成器";
    case RsaKeyStatus::PrngSeedFailed:
        return "无法为随机数生成器提供种子";
    case RsaKeyStatus::ExponentRefused:
        return "不能用该指数生成密钥";
    case RsaKeyStatus::GenerationFailed:
        return "无法生成 RSA-2048 密钥对";
    case RsaKeyStatus::NoMemory:
        return kNoMemory;
    case RsaKeyStatus::ExportFailed:
        return "无法将密钥写成 PEM 文本";
    case RsaKeyStatus::CreateFailed:
        return "无法创建密钥文件";
    case RsaKeyStatus::OutputExists:
        return kOutputExists;
    case RsaKeyStatus::WriteFailed:
        return "密钥文件未能完整写入";
    }
    return nullptr;
}

const char* statusWords(keys::RandomFileStatus status) {
    using keys::RandomFileStatus;
    switch (status) {
    case RandomFileStatus::Ok:
        return nullptr;
    case RandomFileStatus::NoMemory:
        // Says that the requested bytes do not fit in memory, which is why the shared
        // out-of-memory constant is not used here.
        return "内存中容纳不下这些字节";
    case RandomFileStatus::RandomSourceFailed:
        return kRandomSourceFailed;
    case RandomFileStatus::CreateFailed:
        return kOutputFileCreateFailed;
    case RandomFileStatus::OutputExists:
        return kOutputExists;
    case RandomFileStatus::WriteFailed:
        return kOutputFileWriteFailed;
    }
    return nullptr;
}

} // namespace varnolt
