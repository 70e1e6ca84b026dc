/*
 * Checks the strict hex decoder and the ECDSA P-256 check against keys and signatures made at run
 * time. The verification cases each build a SignedMessage, then alter its message, key or
 * signature and expect a plain false, since an exception would fail the test too.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "testing/error_message.h"
#include "testing/release_signer.h"
#include "updater/release_signature.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using lc::testing::messageOf;
using lc::testing::ReleaseSigner;

// The order n of the P-256 group, big-endian.
const Bytes kOrder = lc::decodeHex("ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551", 32);

// Members are initialised in the order declared: key needs signer, and signature needs both signer
// and message, so the order must stay.
struct SignedMessage {
    ReleaseSigner signer = ReleaseSigner::generated();
    std::string message = "TREVALON Launcher Release v2\n2.0.118\n1048576\n" + std::string(64, 'a') + "\n";
    Bytes key = lc::decodeHex(signer.publicKeyHex(), lc::kP256PublicBlobSize);
    Bytes signature = lc::decodeHex(signer.sign(message), lc::kP256SignatureSize);
};

TEST(DecodeHex, TakesExactlyTwoLowerCaseDigitsPerByte)
{
    EXPECT_EQ(lc::decodeHex("00ff7a10", 4), (Bytes{0x00, 0xff, 0x7a, 0x10}));
    EXPECT_EQ(lc::decodeHex("", 0), Bytes{});
    // The first entry has the right length and fails on its capitals. "00ff" is two bytes, so the
    // counts 3 and 1 both refuse it. strtoul would read a number from "0x", " 0" and "-1".
    const struct {
        const char* text;
        std::size_t count;
    } refused[] = {{"00FF", 2}, {"00ff", 3}, {"00ff", 1}, {"0", 1}, {"0g", 1}, {"0x", 1}, {" 0", 1}, {"-1", 1}};
    for (const auto& c : refused)
        EXPECT_EQ(messageOf([&] { (void)lc::decodeHex(c.text, c.count); }), "Invalid launcher release signature fields")
            << c.text;
}

TEST(EcdsaP256, AcceptsTheSignersSignatureOfTheSameMessageOnly)
{
    SignedMessage s;
    EXPECT_TRUE(lc::verifyEcdsaP256(s.key, s.message, s.signature));

    std::string other = s.message;
    // The last character is the newline, so size() - 2 is the digest's final 'a'; the length stays
    // the same.
    other[other.size() - 2] = 'b';
    EXPECT_FALSE(lc::verifyEcdsaP256(s.key, other, s.signature));
    EXPECT_FALSE(lc::verifyEcdsaP256(s.key, s.message + "\n", s.signature));

    const ReleaseSigner stranger = ReleaseSigner::generated();
    EXPECT_FALSE(lc::verifyEcdsaP256(lc::decodeHex(stranger.publicKeyHex(), 72), s.message, s.signature));
    // The control for the line above: the stranger's key does verify the stranger's own signature,
    // so only the mismatch of key and signature was refused.
    EXPECT_TRUE(lc::verifyEcdsaP256(lc::decodeHex(stranger.publicKeyHex(), 72), s.message,
                                    lc::decodeHex(stranger.sign(s.message), 64)));
}

TEST(EcdsaP256, AChangedByteInEitherHalfFails)
{
    SignedMessage s;
    // Bytes 0 to 31 are r and 32 to 63 are s, so both ends of each half are covered.
    for (const std::size_t at : {std::size_t{0}, std::size_t{17}, std::size_t{31}, std::size_t{32}, std::size_t{63}}) {
        Bytes changed = s.signature;
        changed[at] ^= 0x01;
        EXPECT_FALSE(lc::verifyEcdsaP256(s.key, s.message, changed)) << "byte " << at;
    }
}

TEST(EcdsaP256, HalvesOutsideOneToOrderMinusOneAreRefused)
{
    SignedMessage s;
    const Bytes zero(32, 0x00);
    const Bytes ones(32, 0xff);
    // Both halves are 32 bytes, so the joined form has the right length and only the value of a
    // half can refuse it.
    const auto with = [&](const Bytes& r, const Bytes& sHalf) {
        Bytes joined = r;
        joined.insert(joined.end(), sHalf.begin(), sHalf.end());
        return joined;
    };
    const Bytes r(s.signature.begin(), s.signature.begin() + 32);
    const Bytes sHalf(s.signature.begin() + 32, s.signature.end());
    const struct {
        const char* name;
        Bytes signature;
    } cases[] = {
        {"r zero", with(zero, sHalf)},        {"s zero", with(r, zero)},        {"both zero", with(zero, zero)},
        {"r the order", with(kOrder, sHalf)}, {"s the order", with(r, kOrder)}, {"r all ones", with(ones, sHalf)},
        {"s all ones", with(r, ones)},
    };
    for (const auto& c : cases) EXPECT_FALSE(lc::verifyEcdsaP256(s.key, s.message, c.signature)) << c.name;
}

TEST(EcdsaP256, EveryLengthButSixtyFourBytesIsRefused)
{
    SignedMessage s;
    for (const std::size_t length : {0u, 1u, 32u, 63u, 65u, 72u, 128u}) {
        Bytes resized = s.signature;
        // Length 65 keeps the whole valid signature and adds one 0x01, so a check that read just
        // the first 64 bytes would accept it.
        resized.resize(length, 0x01);
        EXPECT_FALSE(lc::verifyEcdsaP256(s.key, s.message, resized)) << length;
    }
    // A DER-encoded signature of the same values is not the r||s form.
    Bytes der = {0x30, 0x44, 0x02, 0x20};
    // 0x44 is 68: two integers, each with 2 header bytes and 32 value bytes.
    der.insert(der.end(), s.signature.begin(), s.signature.begin() + 32);
    der.insert(der.end(), {0x02, 0x20});
    der.insert(der.end(), s.signature.begin() + 32, s.signature.end());
    EXPECT_FALSE(lc::verifyEcdsaP256(s.key, s.message, der));
}

TEST(EcdsaP256, AKeyThatIsNotAP256PublicBlobRefuses)
{
    SignedMessage s;
    Bytes shortKey(s.key.begin(), s.key.end() - 1);
    Bytes longKey = s.key;
    longKey.push_back(0);
    Bytes privateMagic = s.key;
    privateMagic[3] = '2';  // "ECS2", the private blob's magic
    Bytes offCurve = s.key;
    // One X has at most two Y values on the curve, so flipping Y's lowest bit practically always
    // leaves it.
    offCurve.back() ^= 0x01;
    for (const Bytes* key : {&shortKey, &longKey, &privateMagic, &offCurve})
        EXPECT_FALSE(lc::verifyEcdsaP256(*key, s.message, s.signature));
    EXPECT_FALSE(lc::verifyEcdsaP256({}, s.message, s.signature));
}

}  // namespace
