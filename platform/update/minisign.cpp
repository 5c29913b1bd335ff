/*
 * Decides whether a downloaded file was signed by the holder of a minisign key. Key and signature
 * texts are cut into lines, decoded from base64 and checked for exact sizes, then verify_file
 * checks two Ed25519 signatures: one over the file or its hash, one over the first signature
 * joined with the trusted comment. verify_installer adds the demand that this comment name the
 * expected file, which means something only after both signatures hold. Malformed texts and
 * signatures that don't match give nullopt or false, while a file that can't be opened throws.
 */
#include "update.h"

#include <base64.h>
#include <utf8.h>

#include <openssl/evp.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

namespace update {

namespace {

// Bad base64 and an empty result both come back as nullopt, so callers have one failure to test
// before they look at sizes.
std::optional<std::vector<unsigned char>> base64_decode(std::string_view s) {
    const auto text = base64::decode(s);
    if (!text || text->empty()) return std::nullopt;
    return std::vector<unsigned char>(text->begin(), text->end());
}

// The text's lines without their line ends.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        const size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.push_back(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    while (!out.empty() && out.back().empty()) out.pop_back();
    // Only blank lines at the end are dropped; one at the start or in the middle stays and makes
    // the callers' line counts fail.
    return out;
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

struct PkeyDeleter {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxDeleter {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// sig must point at 64 bytes, as the length is fixed below. Any OpenSSL failure counts as not
// verified.
bool ed25519_verify(const PublicKey& key, const unsigned char* sig, const unsigned char* msg, size_t len) {
    std::unique_ptr<EVP_PKEY, PkeyDeleter> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.key.data(), key.key.size()));
    std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
    if (!pkey || !ctx) return false;
    // The digest is null because Ed25519 does its own hashing; for the same reason the message
    // goes in through the one-shot EVP_DigestVerify and not in updates.
    if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
    return EVP_DigestVerify(ctx.get(), sig, 64, msg, len) == 1;
}

}  // namespace

// Takes either the bare base64 line or the two-line key file with its comment.
std::optional<PublicKey> parse_public_key(std::string_view text) {
    const auto lines = lines_of(text);
    std::string_view b64;
    if (lines.size() == 1) {
        b64 = lines[0];
    } else if (lines.size() == 2 && starts_with(lines[0], "untrusted comment:")) {
        b64 = lines[1];
    } else {
        return std::nullopt;
    }
    while (!b64.empty() && (b64.front() == ' ' || b64.front() == '\t')) b64.remove_prefix(1);
    while (!b64.empty() && (b64.back() == ' ' || b64.back() == '\t')) b64.remove_suffix(1);
    const auto raw = base64_decode(b64);
    // The 42 bytes are 2 for the algorithm "Ed", 8 for the key id and 32 for the key. The size
    // test comes first, so the indexing and the copies below stay in range.
    if (!raw || raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd') return std::nullopt;
    PublicKey k;
    std::copy(raw->begin() + 2, raw->begin() + 10, k.key_id.begin());
    std::copy(raw->begin() + 10, raw->end(), k.key.begin());
    return k;
}

std::optional<Signature> parse_signature(std::string_view text) {
    // Checked before any splitting or decoding, so oversized text costs no further work.
    if (text.size() > signature_cap) return std::nullopt;
    const auto lines = lines_of(text);
    // The four lines are the untrusted comment, the signature, the trusted comment and the global
    // signature, in that order.
    if (lines.size() != 4 || !starts_with(lines[0], "untrusted comment:") ||
        !starts_with(lines[2], "trusted comment: "))
        return std::nullopt;
    const auto sig = base64_decode(lines[1]);
    const auto global = base64_decode(lines[3]);
    // The signature line holds 2 algorithm bytes, 8 of key id and 64 of signature, 74 in all; the
    // global signature is 64 bare bytes with no header.
    if (!sig || sig->size() != 74 || !global || global->size() != 64) return std::nullopt;
    Signature s;
    if ((*sig)[0] != 'E') return std::nullopt;
    // "ED" marks a signature over the file's BLAKE2b-512 hash, "Ed" one over the file itself; they
    // differ only in the case of the second letter.
    if ((*sig)[1] == 'D')
        s.prehashed = true;
    else if ((*sig)[1] != 'd')
        return std::nullopt;
    std::copy(sig->begin() + 2, sig->begin() + 10, s.key_id.begin());
    std::copy(sig->begin() + 10, sig->end(), s.signature.begin());
    // Kept without its prefix, because the global signature covers only the text after it.
    s.trusted_comment = std::string(lines[2].substr(std::string_view("trusted comment: ").size()));
    std::copy(global->begin(), global->end(), s.global_signature.begin());
    return s;
}

bool verify_file(const std::string& path, const Signature& signature, const PublicKey& key) {
    // The id only tells which key was meant, so a mismatch ends early without opening the file; a
    // match proves nothing until the signatures are checked.
    if (signature.key_id != key.key_id) return false;

    std::ifstream in(utf8::to_path(path), std::ios::binary);
    if (!in) throw Error("cannot read " + path);
    std::vector<unsigned char> message;
    if (signature.prehashed) {
        std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
        if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_blake2b512(), nullptr) != 1) throw Error("no BLAKE2b-512");
        std::vector<char> block(1 << 16);
        while (in) {
            in.read(block.data(), static_cast<std::streamsize>(block.size()));
            // The last read usually comes up short and sets the fail state, yet its bytes still
            // count, so gcount decides and not the stream's state.
            if (in.gcount() > 0) EVP_DigestUpdate(ctx.get(), block.data(), static_cast<size_t>(in.gcount()));
        }
        if (in.bad()) throw Error("cannot read " + path);
        message.resize(64);
        unsigned int len = 0;
        EVP_DigestFinal_ex(ctx.get(), message.data(), &len);
        message.resize(len);
    } else {
        // The legacy form signs the file itself, which Ed25519 takes in one piece.
        message.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (in.bad()) throw Error("cannot read " + path);
    }
    // For the prehashed form the message here is the 64-byte hash, not the file's content.
    if (!ed25519_verify(key, signature.signature.data(), message.data(), message.size())) return false;

    // The second signature binds the comment to this very signature, so a comment can't be moved
    // over from another one. With a 20-character comment the signed message is 84 bytes.
    std::vector<unsigned char> global(signature.signature.begin(), signature.signature.end());
    global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    return ed25519_verify(key, signature.global_signature.data(), global.data(), global.size());
}

bool verify_file(const std::string& path, std::string_view signature_text, std::string_view public_key_text) {
    // Both texts are parsed before the file is touched, so a malformed one returns false even when
    // the path can't be read.
    const auto key = parse_public_key(public_key_text);
    const auto signature = parse_signature(signature_text);
    return key && signature && verify_file(path, *signature, *key);
}

bool names_file(std::string_view trusted_comment, std::string_view name) {
    std::vector<std::string_view> fields;
    // Pushes at least one field even for an empty comment, which keeps fields.front() and begin()
    // + 1 below valid.
    for (std::string_view rest = trusted_comment;;) {
        const size_t tab = rest.find('\t');
        fields.push_back(rest.substr(0, tab));
        if (tab == std::string_view::npos) break;
        rest.remove_prefix(tab + 1);
    }
    if (!starts_with(fields.front(), "timestamp:")) return false;
    // A second "file:" field would leave it open which file was signed.
    const auto files = std::count_if(fields.begin() + 1, fields.end(), [](auto f) { return starts_with(f, "file:"); });
    // The field must equal the name in full: for "app.exe", "file:app.exe" passes, while
    // "file:app.exe.old" or a comment with two file fields doesn't.
    return files == 1 && std::find(fields.begin() + 1, fields.end(), "file:" + std::string(name)) != fields.end();
}

bool verify_installer(const std::string& path, std::string_view signature_text, std::string_view public_key_text,
                      std::string_view name) {
    const auto key = parse_public_key(public_key_text);
    const auto signature = parse_signature(signature_text);
    // Only the prehashed form, as release.sh signs: the legacy one would read
    // the whole installer into memory. The comment is read only once the
    // global signature has shown it to be the signer's.
    return key && signature && signature->prehashed && verify_file(path, *signature, *key) &&
           names_file(signature->trusted_comment, name);
}

}  // namespace update
