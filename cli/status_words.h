#pragma once

// The command line's words for a status that several commands meet: each
// meaning phrased once, whichever command's table names it. A command's own
// table keeps only what no other command says.
namespace varnolt::cli::words {

inline constexpr char kNoMemory[] = "memory ran out";
inline constexpr char kNothingWritten[] = "; nothing written";

// The image as signimage and encimage find it.
inline constexpr char kImageTooShort[] = "the image is shorter than its 256-byte header";
inline constexpr char kNotAnImage[] = "the file is not an image";
inline constexpr char kHeaderCrcMismatch[] = "the image header checksum does not match";
inline constexpr char kImageWrongSize[] = "the image length does not match its header";

// The keys.
inline constexpr char kAesKeySize[] = "the AES key file is neither 16 nor 32 bytes";
inline constexpr char kRootKeyOpenFailed[] = "the root key file could not be opened";
inline constexpr char kRootKeyReadFailed[] = "the root key file could not be read in full";
inline constexpr char kRootKeyUnusable[] = "the root key file holds no usable RSA private key";
inline constexpr char kRootKeyNotUsable2048[] =
    "the root key is not an RSA-2048 key with an exponent below 2^32";
inline constexpr char kImageKeyOpenFailed[] = "the image key file could not be opened";
inline constexpr char kImageKeyUnusable[] = "the image key file holds no usable RSA private key";
inline constexpr char kImageKeyNot2048[] = "the image key is not a 2048-bit RSA key";
inline constexpr char kImageKeyNotCertKey[] = "the image key is not the certificate's image key";

// The outputs and the signature they carry.
inline constexpr char kOutputIsKey[] = "the output names a key file; nothing written";
inline constexpr char kOutputIsInput[] = "the output names one of the inputs; nothing written";
inline constexpr char kSignatureRefused[] =
    "the signature is not the certificate's image key's over this image; nothing written";

} // namespace varnolt::cli::words
