// Stored messages: addresses in the header and the kludge lines, text fields, the date, serials
// and the message bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "host/clock.h"
#include "netmail/netmail.h"

namespace zadazi {
namespace {

// Puts the low byte first: 0x9C at offset 174 and 0x13 at 175 give 0x139C, which is 5020. The
// shift works on an int, so the cast narrows the result back to 16 bits. Both offset and offset +
// 1 must lie inside the header.
std::uint16_t Word(const MsgHeader& h, std::size_t offset) {
  return static_cast<std::uint16_t>(h[offset] | (h[offset + 1] << 8));
}

// Copies raw bytes and does not stop at a NUL, so a test can also see what lies behind a text's
// end. The range must stay within the header, as the iterators are not checked.
std::string Bytes(const MsgHeader& h, std::size_t offset, std::size_t count) {
  return std::string(h.begin() + static_cast<std::ptrdiff_t>(offset),
                     h.begin() + static_cast<std::ptrdiff_t>(offset + count));
}

MessageWriter AddressedWriter(const FidoAddress& dest, const FidoAddress& orig) {
  MessageWriter writer;
  SetDestAddress(writer, dest);
  SetOrigAddress(writer, orig);
  return writer;
}

// ---- Addresses ------------------------------------------------------------------------------

TEST(NetmailAddressTest, NumbersGoIntoTheHeaderLittleEndian) {
  // Both ends share net 123 and node 45, so swapped fields would pass here; the second pair of
  // addresses below has four different numbers and catches that.
  const MessageWriter w = AddressedWriter({2, 123, 45, 0}, {2, 123, 45, 6});
  EXPECT_EQ(Word(w.header, 174), 123);  // destination net
  EXPECT_EQ(Word(w.header, 166), 45);   // destination node
  EXPECT_EQ(Word(w.header, 172), 123);  // origin net
  EXPECT_EQ(Word(w.header, 168), 45);   // origin node
  EXPECT_EQ(Bytes(w.header, 176, 8), std::string(8, '\0'));  // zones and points stay out of the header

  // Both bytes of each word, with numbers that need the high byte.
  const MessageWriter big = AddressedWriter({2, 5020, 1042, 0}, {2, 4660, 291, 7});
  // 5020 is 0x139C, 1042 is 0x0412, 4660 is 0x1234 and 291 is 0x0123, each stored low byte first.
  EXPECT_EQ(big.header[174], 0x9C);
  EXPECT_EQ(big.header[175], 0x13);
  EXPECT_EQ(big.header[166], 0x12);
  EXPECT_EQ(big.header[167], 0x04);
  EXPECT_EQ(big.header[172], 0x34);
  EXPECT_EQ(big.header[173], 0x12);
  EXPECT_EQ(big.header[168], 0x23);
  EXPECT_EQ(big.header[169], 0x01);
}

TEST(NetmailAddressTest, IntlHasNoPointsAndMsgIdKeepsTheOrigin) {
  struct Case {
    FidoAddress dest, orig;
    std::string_view intl, msgId;
  };
  // INTL puts the destination before the origin. The third case uses eight different numbers, so
  // any mixed-up part shows, and a zero origin point is still written as ".0".
  const Case cases[] = {
      {{2, 123, 45, 0}, {2, 123, 45, 6}, "2:123/45 2:123/45", "2:123/45.6"},
      {{2, 123, 45, 3}, {2, 5020, 1, 0}, "2:123/45 2:5020/1", "2:5020/1.0"},
      {{1, 2, 3, 4}, {5, 6, 7, 8}, "1:2/3 5:6/7", "5:6/7.8"},
      {{65535, 65535, 65535, 65535}, {65535, 65535, 65535, 65535}, "65535:65535/65535 65535:65535/65535",
       "65535:65535/65535.65535"},
  };
  for (const Case& c : cases) {
    const MessageWriter w = AddressedWriter(c.dest, c.orig);
    EXPECT_EQ(IntlText(w), c.intl);
    EXPECT_EQ(MsgIdAddress(w), c.msgId);
  }
}

// ---- Text fields ----------------------------------------------------------------------------

TEST(NetmailFieldTest, NamesAndSubjectAreCutBeforeTheirNul) {
  MessageWriter w;
  SetFromName(w, "Zadazi");
  // The explicit length keeps the NUL in the expected string; without it the literal would end
  // before that byte.
  EXPECT_EQ(Bytes(w.header, 0, 7), std::string("Zadazi\0", 7));

  // Set before the overlong name on purpose: 40 bytes from offset 36 would run to 75 and damage
  // the subject at 72.
  SetSubject(w, "SUBJECT");
  SetToName(w, std::string(40, 'T'));
  EXPECT_EQ(Bytes(w.header, 36, 35), std::string(35, 'T'));
  EXPECT_EQ(w.header[36 + 35], 0);
  EXPECT_EQ(Bytes(w.header, 72, 8), std::string("SUBJECT\0", 8));

  // One byte more than fits: the field is bytes 0 to 35, and the last one is kept for the NUL.
  SetFromName(w, std::string(36, 'F'));
  EXPECT_EQ(Bytes(w.header, 0, 35), std::string(35, 'F'));
  EXPECT_EQ(w.header[35], 0);

  SetSubject(w, std::string(80, 'S'));
  EXPECT_EQ(Bytes(w.header, 72, 71), std::string(71, 'S'));
  EXPECT_EQ(w.header[72 + 71], 0);
  EXPECT_EQ(w.header[144], 0);  // the date field is not reached
}

TEST(NetmailFieldTest, ShorterValueLeavesTheOldTailAfterItsNul) {
  MessageWriter w;
  SetSubject(w, "ABCDEFGH");
  // Only "XY" and its NUL are written, over "ABC"; "DEFGH" and the earlier NUL stay as they were.
  SetSubject(w, "XY");
  EXPECT_EQ(Bytes(w.header, 72, 9), std::string("XY\0DEFGH\0", 9));
}

// ---- Date -----------------------------------------------------------------------------------

TEST(NetmailDateTest, TwoDigitFieldsAndTwoBlanks) {
  struct Case {
    host::ClockReading now;
    std::string_view text;
  };
  const Case cases[] = {
      {{1997, 1, 7, 9, 5, 3}, "07 Jan 97  09:05:03"},     // one-digit day and hour
      {{2026, 12, 24, 22, 9, 54}, "24 Dec 26  22:09:54"},  // two-digit day and hour
      {{2024, 6, 30, 0, 0, 0}, "30 Jun 24  00:00:00"},
      {{1999, 12, 31, 23, 59, 59}, "31 Dec 99  23:59:59"},  // the turn of a year
      {{2000, 1, 1, 0, 0, 0}, "01 Jan 00  00:00:00"},
      {{2099, 12, 31, 23, 59, 59}, "31 Dec 99  23:59:59"},  // and of a century
      {{2100, 1, 1, 0, 0, 0}, "01 Jan 00  00:00:00"},
  };
  for (const Case& c : cases) EXPECT_EQ(MsgDateText(c.now), c.text);
}

TEST(NetmailDateTest, FieldKeepsItsNul) {
  MessageWriter w;
  // The filler proves that the NUL at 163 is written by SetDateTime and is not left from an empty
  // header: 19 characters and the NUL fill bytes 144 to 163.
  for (std::size_t i = 144; i < 164; ++i) w.header[i] = 'x';
  SetDateTime(w, {2024, 11, 23, 23, 59, 58});
  EXPECT_EQ(Bytes(w.header, 144, 20), std::string("23 Nov 24  23:59:58\0", 20));
  EXPECT_EQ(w.header[164], 0);
}

// ---- Serials --------------------------------------------------------------------------------

TEST(NetmailSerialTest, EightLowerCaseHexDigitsThatDiffer) {
  MessageWriter w = NewMessageWriter();
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const std::string serial = NewSerial(w);
    ASSERT_EQ(serial.size(), 8u);
    EXPECT_EQ(serial.find_first_not_of("0123456789abcdef"), std::string::npos) << serial;
    seen.insert(serial);
  }
  // Fifty serials make 1225 pairs, so the chance of a repeat is about 1 in 3.5 million.
  EXPECT_EQ(seen.size(), 50u);  // 32 random bits each: a repeat in 50 is a fault, not bad luck
}

TEST(NetmailSerialTest, EachWriterIsSeededAfresh) {
  MessageWriter a = NewMessageWriter();
  MessageWriter b = NewMessageWriter();
  // Writers starting from one fixed seed would give the same first serial.
  EXPECT_NE(NewSerial(a), NewSerial(b));
}

// ---- Message bytes --------------------------------------------------------------------------

TEST(MessageBytesTest, HeaderThenKludgeLines) {
  MessageWriter w = AddressedWriter({2, 123, 45, 0}, {2, 123, 45, 6});
  SetAttribute(w, kAttachAttribute);
  // FMPT stands in a literal of its own because F is a hex digit and would be read as part of the
  // \x01 escape.
  const std::string kludges =
      "\x01INTL 2:123/45 2:123/45\r\n"
      "\x01MSGID: 2:123/45.6 0badcafe\r\n"
      "\x01" "FMPT 6\r\n"
      "\x01TOPT 0\r\n";

  const std::string plain = MessageBytes(w, "0badcafe", false);
  // Asserted, since substr throws when the text is shorter than the header.
  ASSERT_EQ(plain.size(), kHeaderSize + kludges.size());
  EXPECT_EQ(plain.substr(0, kHeaderSize), std::string(w.header.begin(), w.header.end()));
  EXPECT_EQ(plain.substr(kHeaderSize), kludges);
  // The cast is needed where char is signed: 0x91 would otherwise compare as a negative number.
  EXPECT_EQ(static_cast<std::uint8_t>(plain[186]), 0x91);
  EXPECT_EQ(static_cast<std::uint8_t>(plain[187]), 0x01);

  const std::string kfs = MessageBytes(w, "0badcafe", true);
  EXPECT_EQ(kfs, plain + "\x01" "FLAGS KFS\r\n");

  // A destination point goes into TOPT only.
  const MessageWriter toPoint = AddressedWriter({2, 123, 45, 3}, {2, 5020, 1, 0});
  EXPECT_EQ(MessageBytes(toPoint, "0badcafe", false).substr(kHeaderSize),
            "\x01INTL 2:123/45 2:5020/1\r\n"
            "\x01MSGID: 2:5020/1.0 0badcafe\r\n"
            "\x01" "FMPT 0\r\n"
            "\x01TOPT 3\r\n");
}

TEST(MessageBytesTest, CtrlZInTheHeaderIsJustAByte) {
  // Node 26 is 0x1A, so its low byte puts a Ctrl-Z at offset 166; the kludge lines must still
  // start right after the full header.
  const MessageWriter w = AddressedWriter({2, 123, 26, 0}, {2, 123, 45, 6});
  const std::string bytes = MessageBytes(w, "0badcafe", false);
  EXPECT_EQ(bytes[166], '\x1A');
  EXPECT_EQ(bytes.substr(kHeaderSize, 6), "\x01INTL ");
}

}  // namespace
}  // namespace zadazi
