// Tests of the per-thread runtime data: session numbers, API levels, copies
// of a record and the held-lock list.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "support/recording_log.h"
#include "vostrel/qorerr.h"
#include "vostrel/tls.h"

namespace {

// Runs the body on a new thread, which starts with an untouched runtime record, and joins before
// returning, so locals captured by reference outlive their use. A failed ASSERT inside the body
// leaves only the body, not the test around it.
template <class F>
void on_fresh_thread(F body) {
  std::thread thread(body);
  thread.join();
}

// Takes the length from size(), so the text is compared in full and not just up to a first zero
// byte.
std::string text(const buff_of<char>& b) { return std::string(b.str(), b.size()); }

TEST(TlsData, NewRecord) {
  on_fresh_thread([] {
    RMTLSDATA* data = GetRmTLSData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(GetRmTLSData(), data);
    EXPECT_EQ(RmGetSID(), 0);
    EXPECT_EQ(RmGetSID4Log(), 0);
    EXPECT_EQ(data->ApiLevel, 0u);
    EXPECT_EQ(data->Error.Clean, 1);
    EXPECT_EQ(data->Error.Section.Level, 0u);
    EXPECT_EQ(data->Error.ErrorText.size(), 0u);
    EXPECT_EQ(data->HeldLocks.Count, 0u);
    // The function hands out the address of the field itself, so a later read through it sees the
    // current level.
    EXPECT_EQ(TLSRLogApiLevel(), &data->ApiLevel);
  });
  RMTLSDATA* mine = GetRmTLSData();
  RMTLSDATA* other = nullptr;
  // The calling thread's record still exists while the other is made, so the two addresses must
  // differ. Only the address is used after the other thread has ended.
  on_fresh_thread([&other] { other = GetRmTLSData(); });
  EXPECT_NE(mine, other);
}

TEST(TlsData, SessionNumbers) {
  on_fresh_thread([] {
    EXPECT_EQ(RmSetSID(7), 0);
    EXPECT_EQ(RmGetSID(), 7);
    // RmSetSID returns the number it replaces, here 7, and stores a negative number as 0.
    EXPECT_EQ(RmSetSID(-1), 7);
    EXPECT_EQ(GetRmTLSData()->SID, 0u);
    EXPECT_EQ(RmGetSID(), 0);
    // This one value reads as 0 through RmGetSID, while RmGetSID4Log and the return value of
    // RmSetSID pass on what is stored.
    GetRmTLSData()->SID = 0xFAFBFCFDu;
    EXPECT_EQ(RmGetSID(), 0);
    EXPECT_EQ(unsigned(RmGetSID4Log()), 0xFAFBFCFDu);
    EXPECT_EQ(unsigned(RmSetSID(3)), 0xFAFBFCFDu);
  });
  on_fresh_thread([] { EXPECT_EQ(RmGetSID(), 0); });  // per thread
}

TEST(TlsData, OpenApilevelChoosesTheLogger) {
  on_fresh_thread([] {
    // Four modules get a log of their own, so the address that open_apilevel returns tells which
    // module it chose.
    vtest::ScopedLogModule m0(QORMOD_DEFAULT), m2(QORMOD_KERNELAPI), m5(QORMOD_API), m6(QORMOD_FILEMANAGER);
    EXPECT_EQ(open_apilevel(0, 0), &m2.log());  // outermost
    EXPECT_EQ(open_apilevel(0, 0), &m0.log());  // nested: the module's own
    EXPECT_EQ(open_apilevel(6, 0), &m6.log());
    // Three calls are open at this point. Each one needs its close, or the next call would no
    // longer count as outermost.
    EXPECT_EQ(*TLSRLogApiLevel(), 3u);
    close_apilevel();
    close_apilevel();
    close_apilevel();
    EXPECT_EQ(*TLSRLogApiLevel(), 0u);
    EXPECT_EQ(open_apilevel(6, 0), &m2.log());  // outermost: module 2 unless 5
    close_apilevel();
    EXPECT_EQ(open_apilevel(91, 0), &m2.log());
    // The call needs its close even though it returned no logger, hence the two closes below.
    EXPECT_EQ(open_apilevel(91, 0), nullptr);  // a module without a logger
    close_apilevel();
    close_apilevel();

    // An error and an open section give the reset something to clear.
    _kQorSetError(FILE_OPEN_ERR, 0, "a.txt", 0, "f", 1);
    kQorStartErrorSection("s", nullptr);
    EXPECT_EQ(open_apilevel(5, 0), &m5.log());  // no reset without `reset`
    close_apilevel();
    EXPECT_EQ(GetRmTLSData()->Error.PrimaryCode, FILE_OPEN_ERR);
    // The reset takes place because this call is outermost and passes 1. It clears the code, the
    // report and the open section, and sets Clean back to 1.
    EXPECT_EQ(open_apilevel(5, 1), &m5.log());
    const APIERROR& error = GetRmTLSData()->Error;
    EXPECT_EQ(error.PrimaryCode, QOR_OK);
    EXPECT_EQ(error.XmlReport.size(), 0u);
    EXPECT_EQ(error.Section.Level, 0u);
    EXPECT_EQ(error.Clean, 1);
    EXPECT_EQ(open_apilevel(5, 1), &m5.log());  // nested: no reset
    close_apilevel();
    close_apilevel();
  });
}

TEST(TlsData, FirstDataInheritsFromSecondCopiesDeeply) {
  on_fresh_thread([] {
    RMTLSDATA& mine = *GetRmTLSData();
    RmSetSID(12);
    // Two nested sections and an error with a number and a long text fill the parts of the record
    // that a copy of mere pointers would share.
    kQorStartErrorSection("outer", "a=\"1\"");
    kQorStartErrorSection("inner", nullptr);
    _kQorSetError(FILE_OPEN_ERR, 3, "a text that is longer than thirty-two bytes", 0, "f", 1);
    mine.ApiLevel = 2;
    mine.Counter0 = 5;
    mine.Counter1 = 6;
    // The list stores addresses only, so any distinct address can stand for a section as long as
    // nobody enters it.
    tagCRITICAL_SECTION* fake = reinterpret_cast<tagCRITICAL_SECTION*>(&mine);
    ASSERT_TRUE(mine.HeldLocks.add(fake));

    RMTLSDATA copy;
    // The first argument is the destination, the second the source.
    FirstDataInheritsFromSecond(copy, mine);
    EXPECT_EQ(copy.SID, 12u);
    EXPECT_EQ(copy.ApiLevel, 2u);
    EXPECT_EQ(copy.Counter0, 5u);
    EXPECT_EQ(copy.Counter1, 6u);
    EXPECT_EQ(copy.HeldLocks.Count, 0u);  // not copied
    EXPECT_EQ(copy.Error.PrimaryCode, FILE_OPEN_ERR);
    EXPECT_EQ(copy.Error.LastCode, FILE_OPEN_ERR);
    EXPECT_EQ(copy.Error.PrimaryExtra, 3u);
    EXPECT_EQ(copy.Error.Clean, 0);
    const std::string xml = text(mine.Error.XmlReport), joined = text(mine.Error.ErrorText);
    EXPECT_EQ(text(copy.Error.XmlReport), xml);
    EXPECT_EQ(text(copy.Error.ErrorText), joined);
    // The names and the enclosing sections must be duplicates: with shared pointers, closing a
    // section in the source would pull them away from the copy.
    EXPECT_NE(copy.Error.Section.Name, mine.Error.Section.Name);
    ASSERT_NE(copy.Error.Section.Enclosing, nullptr);
    EXPECT_NE(copy.Error.Section.Enclosing, mine.Error.Section.Enclosing);

    // Changing the second record leaves the copy as it was.
    _kQorSetError(FILE_SEEK_ERR, 0, "more", 0, "f", 2);
    kQorStopErrorSection(1, false);
    kQorResetErrorsAndLevels();
    EXPECT_EQ(text(copy.Error.XmlReport), xml);
    EXPECT_EQ(text(copy.Error.ErrorText), joined);
    // The copy still has both levels: the inner section sits in the record itself, the outer one
    // is reached through Enclosing, and the chain ends there with null.
    EXPECT_EQ(copy.Error.Section.Level, 2u);
    EXPECT_STREQ(copy.Error.Section.Name, "inner");
    EXPECT_EQ(copy.Error.Section.Opened, 1);
    EXPECT_STREQ(copy.Error.Section.Enclosing->Name, "outer");
    EXPECT_STREQ(copy.Error.Section.Enclosing->Attributes, "a=\"1\"");
    EXPECT_EQ(copy.Error.Section.Enclosing->Enclosing, nullptr);

    // A copy over a record that has sections of its own replaces them.
    FirstDataInheritsFromSecond(copy, mine);
    // The source has no open section after the reset, so the copy has to go from level 2 to 0 and
    // drop its own chain.
    EXPECT_EQ(copy.Error.Section.Level, 0u);
    EXPECT_EQ(copy.Error.Section.Enclosing, nullptr);
    // Copying a record onto itself must leave it intact; releasing the destination first would
    // destroy the source as well.
    FirstDataInheritsFromSecond(copy, copy);
    EXPECT_EQ(copy.SID, 12u);
  });
}

TEST(TlsData, FirstErrorInheritsFromSecondCopiesTheErrorStateOnly) {
  on_fresh_thread([] {
    RmSetSID(9);
    _kQorSetError(FILE_READ_ERR, 0, "r", 0, "f", 1);
    RMTLSDATA other;
    // Only the error part is passed in, so the number 9 of the source record cannot reach the
    // other one.
    FirstErrorInheritsFromSecond(other.Error, GetRmTLSData()->Error);
    EXPECT_EQ(other.SID, 0u);
    EXPECT_EQ(other.Error.PrimaryCode, FILE_READ_ERR);
    EXPECT_EQ(text(other.Error.ErrorText), "r");
  });
}

TEST(TlsData, HeldLockList) {
  HeldLockList list{nullptr, 0, 0};
  int storage[20];
  // The addresses of the integers serve only as distinct keys and are not used as real sections.
  auto cs = [&storage](int i) { return reinterpret_cast<tagCRITICAL_SECTION*>(&storage[i]); };
  // Each of ten sections is added twice, because a lock may be held more than once. Section 3
  // lands at positions 3 and 13, so removing the first entry moves the second to position 12.
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(list.add(cs(i % 10)));
  EXPECT_EQ(list.Count, 20u);
  EXPECT_TRUE(list.remove_first(cs(3)));
  EXPECT_EQ(list.Count, 19u);
  EXPECT_EQ(list.Items[3], cs(4));   // the later entries moved down
  EXPECT_EQ(list.Items[12], cs(3));  // the second entry of the same section stays
  // Only sections 0 to 9 were added, so section 15 is not found and the count must not change.
  EXPECT_FALSE(list.remove_first(cs(15)));
  EXPECT_EQ(list.Count, 19u);
  // Releasing returns the list to its empty state, with a null array and a count of 0.
  list.release();
  EXPECT_EQ(list.Count, 0u);
  EXPECT_EQ(list.Items, nullptr);
}

}  // namespace
