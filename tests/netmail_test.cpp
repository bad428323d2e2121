// Stored messages: addresses in the header and the INTL text, text fields, the date, serials
// and the message bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "netmail/netmail.h"

namespace zadazi {
namespace {

// Fills a MessageWriter through its setters and reads the raw header bytes back at fixed offsets,
// numbers through Word (low byte first, so 0x9C 0x13 gives 5020) and text through Bytes. The
// address tests also compare intlText and the two points, which the writer keeps beside the
// header. The tests of whole messages pass MessageBytes a fixed serial instead of one from
// NewSerial, so the kludge lines can be compared exactly.
std::uint16_t Word(const MsgHeader& h, std::size_t offset) {
  return static_cast<std::uint16_t>(h[offset] | (h[offset + 1] << 8));
}

// Takes exactly count bytes and doesn't stop at a NUL, so a test can also see a field's terminator
// and what lies behind it.
std::string Bytes(const MsgHeader& h, std::size_t offset, std::size_t count) {
  return std::string(h.begin() + static_cast<std::ptrdiff_t>(offset),
                     h.begin() + static_cast<std::ptrdiff_t>(offset + count));
}

MessageWriter AddressedWriter(std::string_view dest, std::string_view orig) {
  MessageWriter writer;
  SetDestAddress(writer, dest);
  SetOrigAddress(writer, orig);
  return writer;
}

// ---- Addresses ------------------------------------------------------------------------------

TEST(NetmailAddressTest, NumbersGoIntoTheHeaderLittleEndian) {
  const MessageWriter w = AddressedWriter("2:123/45", "2:123/45.6");
  EXPECT_EQ(w.intlText, "2:123/45 2:123/45.6");
  EXPECT_EQ(Word(w.header, 174), 123);  // destination net
  EXPECT_EQ(Word(w.header, 166), 45);   // destination node
  EXPECT_EQ(Word(w.header, 172), 123);  // origin net
  EXPECT_EQ(Word(w.header, 168), 45);   // origin node
  EXPECT_EQ(w.destPoint, 0);
  EXPECT_EQ(w.origPoint, 6);
  EXPECT_EQ(MsgIdAddress(w), "2:123/45.6");

  // Both bytes of each word, with numbers that need the high byte.
  const MessageWriter big = AddressedWriter("2:5020/1042", "2:4660/291.7");
  // 5020 is 0x139C, so 9C comes first; likewise 1042 is 0x0412, 4660 is 0x1234 and 291 is 0x0123.
  // Every byte differs from its partner, so swapped bytes would show.
  EXPECT_EQ(big.header[174], 0x9C);
  EXPECT_EQ(big.header[175], 0x13);
  EXPECT_EQ(big.header[166], 0x12);
  EXPECT_EQ(big.header[167], 0x04);
  EXPECT_EQ(big.header[172], 0x34);
  EXPECT_EQ(big.header[173], 0x12);
  EXPECT_EQ(big.header[168], 0x23);
  EXPECT_EQ(big.header[169], 0x01);
}

TEST(NetmailAddressTest, OriginWithoutPointIsPointZero) {
  const MessageWriter w = AddressedWriter("2:123/45.3", "2:5020/1");
  EXPECT_EQ(w.destPoint, 3);
  EXPECT_EQ(w.origPoint, 0);
  EXPECT_EQ(MsgIdAddress(w), "2:5020/1.0");
}

TEST(NetmailAddressTest, IntlTextKeepsTwoLongestAddresses) {
  const std::string dest = "12345:54321/6553.655";
  const std::string orig = "54321:12345/5535.123";
  // Five digits of zone, five of net, four of node and three of point, with three separators, make
  // 20; intlText must hold two of these and a blank, 41 characters.
  ASSERT_EQ(dest.size(), 20u);
  ASSERT_EQ(orig.size(), 20u);
  const MessageWriter w = AddressedWriter(dest, orig);
  EXPECT_EQ(w.intlText, dest + " " + orig);
  EXPECT_FALSE(w.intlText.wasCut());
  EXPECT_EQ(MsgIdAddress(w), "54321:12345/5535.123");
}

TEST(NetmailAddressTest, TrailingBlanksStayInTextButNotInNumbers) {
  const MessageWriter w = AddressedWriter("2:123/45", "2:123/45.6  ");
  // The text is kept as given, while MsgIdAddress shows no blanks behind the point.
  EXPECT_EQ(w.intlText, "2:123/45 2:123/45.6  ");
  EXPECT_EQ(w.origPoint, 6);
  EXPECT_EQ(MsgIdAddress(w), "2:123/45.6");

  // Here the blank follows the node directly: it must end the number and not be taken for a point.
  const MessageWriter noPoint = AddressedWriter("2:123/7 ", "2:123/45  ");
  EXPECT_EQ(Word(noPoint.header, 166), 7);
  EXPECT_EQ(Word(noPoint.header, 168), 45);
  EXPECT_EQ(noPoint.origPoint, 0);
  EXPECT_EQ(MsgIdAddress(noPoint), "2:123/45.0");
}

// ---- Text fields ----------------------------------------------------------------------------

TEST(NetmailFieldTest, NamesAndSubjectAreCutBeforeTheirNul) {
  MessageWriter w;
  SetFromName(w, "Zadazi");
  // The length is given because a literal with a NUL inside would otherwise end there, leaving the
  // terminator unchecked.
  EXPECT_EQ(Bytes(w.header, 0, 7), std::string("Zadazi\0", 7));

  // The subject is set before the long name on purpose: 40 characters from byte 36 would run to
  // byte 75, over the subject's start at 72, and the check of "SUBJECT" below would show it.
  SetSubject(w, "SUBJECT");
  SetToName(w, std::string(40, 'T'));
  EXPECT_EQ(Bytes(w.header, 36, 35), std::string(35, 'T'));
  EXPECT_EQ(w.header[36 + 35], 0);
  EXPECT_EQ(Bytes(w.header, 72, 8), std::string("SUBJECT\0", 8));

  // One character too many: 35 fit in the 36-byte field, and the last byte stays for the NUL.
  SetFromName(w, std::string(36, 'F'));
  EXPECT_EQ(Bytes(w.header, 0, 35), std::string(35, 'F'));
  EXPECT_EQ(w.header[35], 0);

  // Uncut, 80 characters from byte 72 would run to byte 151, into the date at 144.
  SetSubject(w, std::string(80, 'S'));
  EXPECT_EQ(Bytes(w.header, 72, 71), std::string(71, 'S'));
  EXPECT_EQ(w.header[72 + 71], 0);
  EXPECT_EQ(w.header[144], 0);  // the date field is not reached
}

// A setter writes the value and its NUL and doesn't clear the rest: "XY" covers "ABC", and "DEFGH"
// stays. A reader of the field must stop at the first NUL.
TEST(NetmailFieldTest, ShorterValueLeavesTheOldTailAfterItsNul) {
  MessageWriter w;
  SetSubject(w, "ABCDEFGH");
  SetSubject(w, "XY");
  EXPECT_EQ(Bytes(w.header, 72, 9), std::string("XY\0DEFGH\0", 9));
}

// ---- Date -----------------------------------------------------------------------------------

TEST(NetmailDateTest, TextAndField) {
  // The day has no leading zero but the time does, so the text is 19 or 20 characters long.
  EXPECT_EQ(MsgDateText({1997, 1, 7, 9, 5, 3}), "7 Jan 1997 09:05:03");
  EXPECT_EQ(MsgDateText({2024, 6, 30, 0, 0, 0}), "30 Jun 2024 00:00:00");
  EXPECT_EQ(MsgDateText({1997, 12, 31, 23, 59, 59}), "31 Dec 1997 23:59:59");

  // A twenty-character date fills its field without a NUL and leaves the next field alone.
  MessageWriter w;
  SetDateTime(w, {1997, 12, 31, 23, 59, 59});
  EXPECT_EQ(Bytes(w.header, 144, 20), "31 Dec 1997 23:59:59");
  EXPECT_EQ(w.header[164], 0);

  // One character shorter than the date before it, so its NUL must replace the old final 9 in byte
  // 163.
  SetDateTime(w, {1997, 1, 7, 9, 5, 3});
  EXPECT_EQ(Bytes(w.header, 144, 20), std::string("7 Jan 1997 09:05:03\0", 20));
}

// ---- Serials --------------------------------------------------------------------------------

bool IsSerialChar(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Asks only that the serials vary, not that all 50 differ, so a chance repeat doesn't fail the
// test.
TEST(NetmailSerialTest, EightAlphanumericsThatVary) {
  MessageWriter w = NewMessageWriter();
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const std::string serial = NewSerial(w);
    ASSERT_EQ(serial.size(), 8u);
    for (char c : serial) EXPECT_TRUE(IsSerialChar(c)) << serial;
    seen.insert(serial);
  }
  EXPECT_GT(seen.size(), 1u);
}

TEST(NetmailSerialTest, EachWriterIsSeededAfresh) {
  MessageWriter a = NewMessageWriter();
  MessageWriter b = NewMessageWriter();
  // Compares the first serial of each writer; two writers starting from the same seed would give
  // equal ones.
  EXPECT_NE(NewSerial(a), NewSerial(b));
}

// ---- Message bytes --------------------------------------------------------------------------

TEST(MessageBytesTest, HeaderThenKludgeLines) {
  MessageWriter w = AddressedWriter("2:123/45", "2:123/45.6");
  SetAttribute(w, kAttachAttribute);
  const std::string kludges =
      "\x01INTL 2:123/45 2:123/45.6\r\n"
      "\x01MSGID: 2:123/45.6 ABCDEFGH\r\n"
      "\x01" "FMPT 6\r\n"
      "\x01TOPT 0\r\n";

  const std::string plain = MessageBytes(w, "ABCDEFGH", false);
  ASSERT_EQ(plain.size(), kHeaderSize + kludges.size());
  EXPECT_EQ(plain.substr(0, kHeaderSize), std::string(w.header.begin(), w.header.end()));
  EXPECT_EQ(plain.substr(kHeaderSize), kludges);
  // The attribute word is 0x0191, low byte first. The casts are needed where char is signed: 0x91
  // would otherwise compare as -111.
  EXPECT_EQ(static_cast<std::uint8_t>(plain[186]), 0x91);
  EXPECT_EQ(static_cast<std::uint8_t>(plain[187]), 0x01);

  const std::string kfs = MessageBytes(w, "ABCDEFGH", true);
  // The flag only adds a line at the end. The literal is split because F is a hex digit and would
  // be read as part of the \x01 escape.
  EXPECT_EQ(kfs, plain + "\x01" "FLAGS KFS\r\n");
}

// Node 26 is 0x1A, the Ctrl-Z that DOS text files end with; the kludges must still start right
// after the full header.
TEST(MessageBytesTest, CtrlZInTheHeaderIsJustAByte) {
  const MessageWriter w = AddressedWriter("2:123/26", "2:123/45.6");
  const std::string bytes = MessageBytes(w, "ABCDEFGH", false);
  EXPECT_EQ(bytes[166], '\x1A');
  EXPECT_EQ(bytes.substr(kHeaderSize, 6), "\x01INTL ");
}

}  // namespace
}  // namespace zadazi
