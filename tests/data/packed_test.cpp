// Stored forms of packed decimals and strings, key values and their order.
#include "services/data/packed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "app/dist.h"

namespace {

// Pins the exact bytes that numbers and strings take in a record buffer, and the key values made
// from that buffer. Packing is checked by turning the output into text with hex, which puts a
// space before every byte but the first so that it matches the literals in the tables. Reading is
// checked from raw bytes, damaged ones included. The buffer and key tests set fields on a File of
// their own, so the tests share no state and can run in any order.
std::string hex(const uint8_t* p, int n) {
  std::string s;
  char b[4];
  for (int i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, i ? " %02X" : "%02X", p[i]);
    s += b;
  }
  return s;
}

struct PackCase {
  double value;
  int digits, decimals;
  const char* bytes;
};

TEST(Packed, StoredFormExamples) {
  const PackCase cases[] = {
      {1234.56, 7, 2, "00 00 12 34 56"}, {-1234.56, 7, 2, "80 00 12 34 56"},
      {-45, 3, 0, "80 45"},              {-122, 5, 0, "80 01 22"},
      {45.6, 3, 0, "00 46"},             {0, 7, 2, "00 00 00 00 00"},
      {-0.004, 7, 2, "00 00 00 00 00"},  {0.005, 7, 2, "00 00 00 00 01"},
      {2.5, 3, 0, "00 03"},              {-2.5, 3, 0, "80 03"},
      {1.115, 7, 2, "00 00 00 01 11"},   {99999, 3, 0, "09 99"},
      {7, 5, 0, "00 00 07"},
      // A degree of 0 South or West: a negative zero keeps its sign; a
      // negative value rounding to zero does not.
      {-0.0, 3, 0, "80 00"},             {-0.0, 5, 0, "80 00 00"},
      {-0.3, 3, 0, "00 00"},
  };
  for (const PackCase& c : cases) {
    uint8_t out[8];
    data::pack(c.value, c.digits, c.decimals, out);
    EXPECT_EQ(hex(out, data::packed_length(c.digits, c.decimals)), c.bytes)
        << c.value << " as " << c.digits << "," << c.decimals;
  }
}

TEST(Packed, ReadsTheExactValue) {
  const uint8_t a[] = {0x80, 0x00, 0x12, 0x34, 0x56};
  EXPECT_EQ(data::unpack(a, 7, 2), -1234.56);
  const uint8_t b[] = {0x00, 0x46};
  EXPECT_EQ(data::unpack(b, 3, 0), 46);
  const uint8_t negative_zero[] = {0x80, 0x00}, zero[] = {0x00, 0x00};
  EXPECT_TRUE(std::signbit(data::unpack(negative_zero, 3, 0)));
  EXPECT_FALSE(std::signbit(data::unpack(zero, 3, 0)));
  const uint8_t garbage[] = {0xFF, 0xFF};  // no crash, digits held to 9
  EXPECT_EQ(data::unpack(garbage, 3, 0), -999);
}

// Every width, with the decimals at both ends, over values whose digits
// are all the same, mixed, or damaged nibbles (held to 9): unpack gives,
// bit for bit, the value read one digit at a time.
TEST(Packed, ReadsEveryWidthAsDigitByDigit) {
  // Nibble 0 holds the sign, so digit i is the low half of byte i / 2 when i is odd and the high
  // half when it is even: 80 45 with n = 3 reads 0, 4, 5 and gives -45.
  auto by_digit = [](const uint8_t* p, int n, int decimals) {
    double v = 0;
    for (int i = 1; i <= n; ++i) {
      int d = (i & 1) ? p[i / 2] & 0x0F : p[i / 2] >> 4;
      v = v * 10 + (d > 9 ? 9 : d);
    }
    v /= std::pow(10.0, decimals);
    return (p[0] & 0x80) ? -v : v;
  };
  uint32_t seed = 12345;
  for (int n = 1; n <= 20; ++n) {
    for (int decimals : {0, 1, n / 2, n}) {
      if (decimals > n) continue;
      for (int pattern = 0; pattern < 40; ++pattern) {
        uint8_t b[12];
        for (uint8_t& x : b) {
          seed = seed * 1103515245u + 12345u;
          uint8_t r = uint8_t(seed >> 16);
          // Pattern 0 is all nines, 1 all zeros, 2 to 29 valid digits, and from 30 on raw bytes
          // whose nibbles may exceed 9.
          x = pattern == 0 ? 0x99 : pattern == 1 ? 0x00 : pattern < 30 ?
              uint8_t((r >> 4) % 10 << 4 | (r & 15) % 10) : r;
        }
        // The top nibble keeps nothing but the sign. Odd patterns are negative, so pattern 1 is a
        // zero with its sign bit set.
        b[0] = uint8_t((pattern & 1 ? 0x80 : 0) | (b[0] & 0x0F));
        double got = data::unpack(b, n - decimals, decimals);
        double want = by_digit(b, n, decimals);
        // Comparing the bytes tells -0.0 from 0.0, which == would not.
        EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0)
            << n << "," << decimals << " " << hex(b, (n + 2) / 2) << ": "
            << got << " vs " << want;
      }
    }
  }
}

TEST(Packed, BufferStartsZeroAndBlank) {
  data::File f(DIST_DECL);
  std::string expect(23, '\0');
  expect += std::string(60, ' ');
  EXPECT_EQ(std::string(reinterpret_cast<char*>(f.buffer()), 83), expect);
}

TEST(Packed, ClearLowestAndHighest) {
  data::File f(DIST_DECL);
  data::CLEAR(f, -1);
  EXPECT_EQ(hex(f.buffer(), 5), "89 99 99 99 99");
  EXPECT_EQ(hex(f.buffer() + 5, 2), "89 99");
  EXPECT_EQ(f.buffer()[23], 0);
  data::CLEAR(f, 1);
  EXPECT_EQ(hex(f.buffer() + 13, 3), "09 99 99");
  EXPECT_EQ(f.buffer()[82], 0xFF);
  // Clears the first name alone: byte 82, the end of the second name, must keep its 0xFF.
  data::CLEAR(data::Field{&f, 9}, 0);
  EXPECT_EQ(f.buffer()[23], ' ');
  EXPECT_EQ(f.buffer()[82], 0xFF);
}

TEST(Packed, FieldAccess) {
  data::File f(DIST_DECL);
  data::Field name{&f, 9}, dist{&f, 0};
  name.set("abc");
  EXPECT_EQ(name.str(), "abc" + std::string(27, ' '));
  name.set(std::string(40, 'x'));
  EXPECT_EQ(name.str(), std::string(30, 'x'));
  dist.set(12.345);
  EXPECT_EQ(dist.num(), 12.35);
}

// Key values of DIS:BY_DIST order numerically, of DIS:BY_NAME1 by folded
// bytes; zero and blank are null.
TEST(Packed, KeyValuesOrderAndNulls) {
  data::File f(DIST_DECL);
  data::Field dist{&f, 0}, name{&f, 9};
  // As stored, -5000 is 80 00 50 00 00 and would sort after the positive numbers, so the key value
  // has to differ from the stored form for memcmp to give numeric order.
  const double values[] = {-5000, -12.5, -0.01, 0.01, 3, 12.5, 9999999.99};
  std::vector<std::string> keys;
  for (double v : values) {
    dist.set(v);
    uint8_t k[5];
    EXPECT_TRUE(data::key_value(DIST_DECL, DIST_DECL.keys[0], f.buffer(), k));
    keys.emplace_back(reinterpret_cast<char*>(k), 5);
  }
  for (size_t i = 1; i < keys.size(); ++i)
    EXPECT_LT(std::memcmp(keys[i - 1].data(), keys[i].data(), 5), 0) << i;
  dist.set(0);
  uint8_t k[30];
  EXPECT_FALSE(data::key_value(DIST_DECL, DIST_DECL.keys[0], f.buffer(), k));
  // The name has not been set yet, so it is still blank from the constructor.
  EXPECT_FALSE(data::key_value(DIST_DECL, DIST_DECL.keys[1], f.buffer(), k));
  name.set("Abz[x");
  EXPECT_TRUE(data::key_value(DIST_DECL, DIST_DECL.keys[1], f.buffer(), k));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(k), 30),
            "ABZ[X" + std::string(25, ' '));
}

// key_entry_is answers as key_entry_value followed by a compare, for both
// keys of DIST, with and without case folding, nulls, keys shorter than the
// name (cut at 5, 16 and 17 bytes) and longer (blank-padded to 34), and a
// value that differs in its first, a middle or its last byte.
TEST(Packed, KeyEntryIsTheEntryValueCompared) {
  data::File f(DIST_DECL);
  data::Field dist{&f, 0}, name{&f, 9};
  data::KeyDecl cased = DIST_DECL.keys[1];
  cased.nocase = false;
  data::KeyDecl nulls_in = DIST_DECL.keys[1];
  nulls_in.exclude_null = false;
  data::KeyDecl cut5 = DIST_DECL.keys[1], cut16 = cut5, cut17 = cut5, padded = cut5;
  cut5.length = 5;
  cut16.length = 16;
  cut17.length = 17;
  padded.length = 34;
  const data::KeyDecl* keys[] = {&DIST_DECL.keys[0], &DIST_DECL.keys[1], &cased,
                                 &nulls_in, &cut5, &cut16, &cut17, &padded};
  struct Rec {
    double dist;
    const char* name;
  };
  for (Rec r : {Rec{12.5, "Abz[x"}, Rec{0, ""}, Rec{-3, "zz top"},
                Rec{7, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcd"},
                Rec{1, "`az{@AZ[\xE1\xFA\x80\xFFmnyz"}}) {
    dist.set(r.dist);
    name.set(r.name);
    for (const data::KeyDecl* k : keys) {
      SCOPED_TRACE(std::string(r.name) + " / key length " +
                   std::to_string(k->length));
      uint8_t v[34];
      bool in = data::key_entry_value(DIST_DECL, *k, f.buffer(), v);
      EXPECT_EQ(data::key_entry_is(DIST_DECL, *k, f.buffer(), v), in);
      for (int at : {0, k->length / 2, k->length - 1}) {
        uint8_t w[34];
        std::memcpy(w, v, k->length);
        w[at] ^= 0x20;
        EXPECT_FALSE(data::key_entry_is(DIST_DECL, *k, f.buffer(), w)) << at;
      }
    }
  }
}

}  // namespace
