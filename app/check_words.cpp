/*
 * Turns the outcome and numbers of one image check into a sentence for the user. checkReasonText
 * picks the wording by check id and then by outcome; an outcome the id has no words for leaves the
 * switch and gets a sentence from commonReason, which is also told whether an earlier check of the
 * report failed. What `stored` and `computed` hold differs from check to check, so a wording must
 * follow what its own check puts there.
 */
#include "check_words.h"

#include "ui_text.h"

#include "format/field_table.h"
#include "format/image_header.h"
#include "format/key_cert.h"
#include "image/check_names.h"

#include <cstdint>

namespace varnolt {

namespace {

using image::CheckId;
using image::CheckResult;
using image::Outcome;
using image::VerifyReport;

QString hex32(uint64_t v) {
    return QString::fromStdString(format::hex_text(v, 4));
}

QString hex8(uint32_t v) {
    return QString::fromStdString(format::hex_text(v, 1));
}

QString number(uint64_t v) {
    return QString::number(v);
}

// Reasons several checks share. `afterFailure`: an earlier check failed.
QString commonReason(const CheckResult& c, bool afterFailure) {
    // Pass does not get this far, since each case in checkReasonText returns for it; the default
    // would call it a failure.
    switch (c.outcome) {
    case Outcome::NotSigned:
        return uiText("镜像未签名: 没有证书也没有签名; 烧录了公钥哈希的 BootROM 会拒绝它");
    case Outcome::Skipped:
        return uiText("未检查: 镜像未签名, 未烧录公钥哈希的板子接受它 (未指定公钥哈希文件)");
    case Outcome::NotReached:
        return afterFailure ? uiText("未检查: 无法定位镜像或该区域 (见上面的失败项)")
                            : uiText("未检查: 无法定位镜像或该区域");
    case Outcome::NoKey:
        return uiText("未检查: 没有 AES 密钥");
    case Outcome::Undecrypted:
        return uiText("未检查: 镜像已加密且 code_tag 未通过验证, 因此无法读取");
    case Outcome::Error:
        return uiText("无法计算");
    default:
        return uiText("失败 (%1)").arg(QString::fromLatin1(image::outcome_name(c.outcome)));
    }
}

// What code_length and the flags call for of an image beyond the boot ROM's
// 32-bit sizes.
QString beyondBootRom(const CheckResult& c, const VerifyReport& r) {
    const QString size = r.where.is_burn_image
                             ? uiText("code_length 和 flags %1 要求 %2 字节, 位于 %3 字节的擦除单元之后")
                                   .arg(hex32(r.flags), number(c.computed), number(r.where.offset))
                             : uiText("code_length 和 flags %1 要求 %2 字节")
                                   .arg(hex32(r.flags), number(c.computed));
    // The two-argument arg() fills both places in one pass, so nothing inside `size` is taken for
    // a place marker.
    return uiText("%1, 超出了 BootROM 的 32 位大小所能容纳的范围 (%2)")
        .arg(size, number(UINT32_MAX));
}

} // namespace

// `c` must be the element of r.checks itself and not a copy, because the loop at the end finds it
// by address; with a copy, later failures and its own would count as earlier ones.
QString checkReasonText(const CheckResult& c, const VerifyReport& r) {
    const bool pass = c.outcome == Outcome::Pass;
    const bool mismatch = c.outcome == Outcome::Mismatch;
    const bool bothOrders = r.state == image::ImageState::SignedEncrypted;
    const bool signedFirst = r.order == image::ProtectionOrder::SignedThenEncrypted;
    switch (c.id) {
    case CheckId::BurnChecksum:
        if (pass)
            return uiText("burn_crc %1 与烧录头第 0-27 字节相符").arg(hex32(c.stored));
        if (mismatch)
            return uiText("burn_crc 为 %1, 但烧录头第 0-27 字节得出 %2")
                .arg(hex32(c.stored), hex32(c.computed));
        break;
    case CheckId::BurnOffset:
        // Half the offset is one erase unit: a stored 8192 reads as two units of 4096 bytes.
        if (pass)
            return uiText("image_offset %1: 两个 %2 字节的擦除单元")
                .arg(hex32(c.stored), hex32(c.stored / 2));
        // For this outcome `computed` holds the file's size, not a recomputed offset.
        if (c.outcome == Outcome::BadOffset)
            return uiText("image_offset %1 为奇数、小于 64 或超出文件 (%2 字节): 找不到镜像")
                .arg(hex32(c.stored), number(c.computed));
        break;
    case CheckId::BurnCopy:
        if (pass)
            return uiText("位于 %1 的第二个擦除单元以相同的烧录头开头").arg(hex32(c.stored));
        if (mismatch)
            return uiText("位于 %1 的烧录头与位于 0 的不同").arg(hex32(c.stored));
        // Caught here because the shared NotReached text would say the image could not be located,
        // while the reason here is the size of the erase unit.
        if (c.outcome == Outcome::NotReached)
            return uiText("没有第二个烧录头: image_offset 在文件内给不出至少 32 字节的擦除单元");
        break;
    case CheckId::HeaderCrc:
        if (pass)
            return uiText("header_crc %1 与镜像头第 0-187 字节相符").arg(hex32(c.stored));
        if (mismatch)
            return uiText("header_crc 为 %1, 但镜像头第 0-187 字节得出 %2")
                .arg(hex32(c.stored), hex32(c.computed));
        if (c.outcome == Outcome::TooShort)
            return uiText("镜像只有 %1 字节, 不足其 256 字节的镜像头").arg(number(r.where.size));
        break;
    case CheckId::ImageSize:
        if (pass)
            return uiText("%1 字节, 符合 code_length 和 flags %2 的要求")
                .arg(number(c.stored), hex32(r.flags));
        // Must come before the general WrongSize text, which would otherwise catch this case too.
        // The null test comes first because boot_rom_size is handed the image's bytes.
        if (c.outcome == Outcome::WrongSize && r.where.data != nullptr &&
            !format::boot_rom_size(r.where.data, r.where.offset))
            return beyondBootRom(c, r);
        if (c.outcome == Outcome::WrongSize)
            return uiText("%1 字节, 但 code_length 和 flags %2 要求 %3 字节")
                .arg(number(c.stored), hex32(r.flags), number(c.computed));
        // `stored` carries the flags for this outcome and a byte count for the others of this
        // check.
        if (c.outcome == Outcome::UnknownFlags)
            return uiText("flags %1 不是工具会写入的任何值 (0x00, 0x01, 0x14, 0x0C, 0x1C)")
                .arg(hex32(c.stored));
        if (c.outcome == Outcome::TooShort)
            return uiText("镜像只有 %1 字节, 不足 256 字节").arg(number(c.stored));
        break;
    case CheckId::KeySize:
        if (pass)
            return uiText("key_size %1 与 AES 密钥相符").arg(number(c.stored));
        if (mismatch)
            return uiText("key_size 为 %1, 但 AES 密钥有 %2 字节")
                .arg(hex32(c.stored), number(c.computed));
        break;
    case CheckId::HeaderTag:
        if (pass)
            return uiText("header_tag 用此 AES 密钥认证了镜像头第 0-239 字节");
        if (mismatch)
            return uiText("header_tag 未能认证镜像头第 0-239 字节: 是另一个 AES 密钥, 或镜像头已被改动");
        if (c.outcome == Outcome::BadCounter)
            return uiText("header_iv 之后的 4 个字节不是 00 00 00 01");
        break;
    case CheckId::CodeTag:
        // Tested from narrow to broad: once signedFirst is ruled out, bothOrders is read as
        // encrypted first and signed after, and the last text names no order.
        if (pass && signedFirst)
            return uiText("code_tag 认证了代码、证书和签名: 先签名, 后加密");
        if (pass && bothOrders)
            return uiText("code_tag 认证了代码区: 先加密, 后签名");
        if (pass)
            return uiText("code_tag 认证了代码区");
        if (mismatch)
            return bothOrders
                       ? uiText("code_tag 在两种顺序下都未能认证加密的字节: 是另一个 AES 密钥, "
                                "或字节已被改动")
                       : uiText("code_tag 未能认证加密的字节: 是另一个 AES 密钥, 或字节已被改动");
        if (c.outcome == Outcome::BadCounter)
            return uiText("code_iv 之后的 4 个字节不是 00 00 00 01");
        break;
    case CheckId::CertConstants: {
        // The check stores the certificate's constant bytes 0..3.
        uint8_t constants[4];
        // Unpacks the number back into bytes, lowest first: 0x4D430702 gives 02 07 43 4D, that is
        // version 0x02, cid mask 0x07 and tag 0x43 0x4D. The write fills all four bytes, so it
        // fits only while kCertVersionOffset is 0.
        format::set_le32_at(constants, format::kCertVersionOffset, uint32_t(c.stored));
        const QString cidMask = hex8(constants[format::kCertCidMaskOffset]);
        if (pass)
            return uiText("0x02, cid 掩码 %1, 0x43 0x4D").arg(cidMask);
        if (c.outcome == Outcome::BadVersion)
            return uiText("第 0 字节为 %1, 而不是 0x02")
                .arg(hex8(constants[format::kCertVersionOffset]));
        if (c.outcome == Outcome::BadTag)
            return uiText("第 2-3 字节为 %1 %2, 而不是 0x43 0x4D")
                .arg(hex8(constants[format::kCertTagOffset]),
                     hex8(constants[format::kCertTagOffset + 1]));
        if (c.outcome == Outcome::BadCidMask)
            return uiText("cid 掩码 %1 不是 0x00, 0x01, 0x03, 0x07, 0x0F 之一").arg(cidMask);
        break;
    }
    case CheckId::KeyHash:
        if (pass)
            return uiText("证书第 264-523 字节 (根公钥) 的 SHA-256 等于公钥哈希");
        if (mismatch)
            return uiText("证书第 264-523 字节的 SHA-256 与公钥哈希不同: 证书指定的是另一个根密钥");
        // The shared Skipped text speaks of an unsigned image; here the hash file was simply not
        // given on the page.
        if (c.outcome == Outcome::Skipped)
            return uiText("未检查 (页面上未指定公钥哈希文件)");
        break;
    case CheckId::CertSignature:
        if (pass)
            return uiText("证书中的根密钥签署了证书第 0-523 字节");
        if (mismatch)
            return uiText("证书第 524-779 字节无法用证书中的根密钥验证");
        if (c.outcome == Outcome::BadKey)
            return uiText("证书中根密钥的数值构不成 RSA 密钥");
        // The exponent itself is in `stored`. With an exponent of 1 the power is the signature
        // itself, so a match would prove nothing.
        if (c.outcome == Outcome::WeakExponent)
            return uiText("root_e %1 不是可用的公钥指数 (奇数, 至少为 3): 用它任何签名都能通过验证")
                .arg(number(c.stored));
        break;
    case CheckId::ImageSignature: {
        // What the signature covers depends on the order: signed first means the plaintext with
        // encrypt_info still all 0xFF, otherwise the bytes as they are stored.
        const QString range =
            signedFirst ? uiText("加密前的镜像头 (encrypt_info 全为 0xFF)、代码和证书的明文")
                        : uiText("所存储的镜像头、代码区和证书");
        if (pass)
            return uiText("证书中的镜像密钥签署了%1").arg(range);
        if (mismatch)
            return uiText("镜像签名无法用证书中的镜像密钥对%1验证").arg(range);
        if (c.outcome == Outcome::BadKey)
            return uiText("证书中镜像密钥的数值构不成 RSA 密钥");
        if (c.outcome == Outcome::WeakExponent)
            return uiText("image_e %1 不是可用的公钥指数 (奇数, 至少为 3): 用它任何签名都能通过验证")
                .arg(number(c.stored));
        break;
    }
    case CheckId::CodeCrc: {
        // The flag changes only the wording, not the verdict: a mismatch is still reported when
        // FLAG_CODE_CRC is clear, with a note that the boot ROM skips the check.
        const bool flagged = (r.flags & format::FLAG_CODE_CRC) != 0;
        if (pass)
            return flagged ? uiText("code_crc %1 与明文代码相符").arg(hex32(c.stored))
                           : uiText("code_crc %1 与明文代码相符 (FLAG_CODE_CRC 未置位, 因此 "
                                    "BootROM 会跳过此项, 但预处理总会写入它)")
                                 .arg(hex32(c.stored));
        if (mismatch)
            return flagged ? uiText("code_crc 为 %1, 但明文代码得出 %2")
                                 .arg(hex32(c.stored), hex32(c.computed))
                           : uiText("code_crc 为 %1, 但明文代码得出 %2 (FLAG_CODE_CRC 未置位, "
                                    "因此 BootROM 会跳过此项, 但预处理总会写入它)")
                                 .arg(hex32(c.stored), hex32(c.computed));
        if (c.outcome == Outcome::Undecrypted)
            return uiText("未检查: 代码已加密且 code_tag 未通过验证");
        break;
    }
    }
    // Looks only at checks ahead of `c`: with the outcomes pass, fail, `c`, fail the flag ends up
    // true because of the second entry, and the fourth is not looked at.
    bool afterFailure = false;
    for (const CheckResult& e : r.checks) {
        if (&e == &c)
            break;
        afterFailure = afterFailure || e.failed();
    }
    return commonReason(c, afterFailure);
}

} // namespace varnolt
