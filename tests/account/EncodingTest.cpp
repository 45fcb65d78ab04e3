// DesEncryptHex against published DES test vectors (FIPS 81, NBS SP 500-20), its padding rules,
// FormUrlEncode byte by byte, and MD5 against RFC 1321.
#include <gtest/gtest.h>

#include "account/DesEncrypt.h"
#include "account/Encoding.h"

using namespace mvgb::account;

namespace {

std::string Bytes(const char* hex) { return HexDecode(hex); }

TEST(DesEncryptHexTest, PublishedVectors) {
  const struct {
    const char* key;
    const char* plain;
    const char* cipher;
  } cases[] = {
      // FIPS 81, ECB example: "Now is the time for all ".
      {"0123456789ABCDEF", "4E6F77206973207468652074696D6520666F7220616C6C20",
       "3FA40E8A984D48156A271787AB8883F9893D51EC4B563B53"},
      // The classic worked example.
      {"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
      // NBS variable-plaintext test under the (weak) key 0101010101010101.
      {"0101010101010101", "0000000000000001", "166B40B44ABA4BD6"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DesEncryptHex(Bytes(c.plain), Bytes(c.key)), c.cipher) << c.plain;
    EXPECT_EQ(DesDecryptHex(c.cipher, Bytes(c.key)), Bytes(c.plain));
  }
}

TEST(DesEncryptHexTest, ZeroPaddingOfTextAndKey) {
  // NBS vectors whose blocks end in zero bytes are exactly the padded forms of shorter texts:
  // plaintext 80 00 .. 00 under 01 01 .. 01 gives 95F8A5E5DD31D900.
  const std::string key8 = Bytes("0101010101010101");
  EXPECT_EQ(DesEncryptHex("\x80", key8), "95F8A5E5DD31D900");
  // A 5-byte key gets three zero bytes; 00 and 01 differ only in the ignored parity bit.
  EXPECT_EQ(DesEncryptHex("\x80", Bytes("0101010101")), "95F8A5E5DD31D900");
  // Only the first 8 bytes of a longer key count.
  EXPECT_EQ(DesEncryptHex("\x80", key8 + "anything"), "95F8A5E5DD31D900");
  // Blocks are encrypted one by one: a 9-byte text is a known block plus the padded "\x80".
  EXPECT_EQ(DesEncryptHex(Bytes("0000000000000001") + "\x80", key8), "166B40B44ABA4BD695F8A5E5DD31D900");

  const struct {
    size_t length;
    size_t hexDigits;
  } lengths[] = {{0, 0}, {1, 16}, {7, 16}, {8, 16}, {9, 32}, {32, 64}};
  for (const auto& l : lengths)
    EXPECT_EQ(DesEncryptHex(std::string(l.length, 'A'), "abcdefgh").size(), l.hexDigits) << l.length;
}

TEST(DesEncryptHexTest, RefusesTextEndingInZeroByte) {
  try {
    DesEncryptHex(std::string("abc\0", 4), "key");
    FAIL() << "no error";
  } catch (const TDesError& e) {
    EXPECT_STREQ(e.what(), "Error: the last char is NULL char.");
  }
  EXPECT_NO_THROW(DesEncryptHex(std::string("a\0b", 3), "key"));
}

TEST(FormUrlEncodeTest, ByteByByte) {
  const struct {
    std::string in;
    const char* out;
  } cases[] = {
      {"AZaz09", "AZaz09"},
      {"!$'()*-.@_", "!$'()*-.@_"},
      {"a b", "a+b"},
      {"&=+%/?#~\"", "%26%3D%2B%25%2F%3F%23%7E%22"},
      {"\xD5\xC5\xC8\xFD", "%D5%C5%C8%FD"},  // "张三" in GBK
      {std::string("\x00\x7F\xFF", 3), "%00%7F%FF"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormUrlEncode(c.in), c.out);
    EXPECT_EQ(FormUrlDecode(c.out), c.in);
  }
}

TEST(Md5HexTest, Rfc1321Vectors) {
  EXPECT_EQ(Md5Hex(""), "D41D8CD98F00B204E9800998ECF8427E");
  EXPECT_EQ(Md5Hex("abc"), "900150983CD24FB0D6963F7D28E17F72");
  EXPECT_EQ(Md5Hex("message digest"), "F96B697D7CB7938D525A2F31AAF161D0");
}

}  // namespace
