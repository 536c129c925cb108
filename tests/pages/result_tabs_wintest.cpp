// The search and browse tabs: what a search word must pass, the tabs and slots it
// takes, browse tabs by id, closing a tab with the renumbering of later ones, and
// the filters that move matching rows to the top.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "central/support/fake_central_io.h"
#include "client/engine/app_state.h"
#include "client/engine/edit_box.h"
#include "client/engine/peer_network.h"
#include "client/engine/engine_globals.h"
#include "client/engine/result_slots.h"
#include "client/engine/search_browse.h"
#include "client/engine/search_probes.h"
#include "client/engine/session.h"
#include "client/engine/settings.h"
#include "client/engine/ui_calls.h"
#include "client/engine/word_filter.h"
#include "client/ui/balloons.h"
#include "client/ui/pages.h"
#include "client/ui/download_commands.h"
#include "client/ui/result_tabs.h"
#include "client/ui/ui_handlers.h"
#include "pages/pages_fixture.h"
#include "tests/support/exit_in_modal.h"
#include "tests/support/message_capture.h"
#include "tests/support/temp_dir.h"

namespace {

// The cases of the word test show how loosely a row matches: lower-case "my badword here" hits
// BADWORD inside a longer text, and "block me" hits BLOCKME in spite of its space.
char forbidden[1][FILTER_WORD_SIZE] = {"BADWORD"};
char groups[1][FILTER_WORD_SIZE] = {"청소년보호"};
// The 0 picks groups[0], the name that the refusal box for this word quotes. A further row needs a
// group that exists and a higher count in SetUp.
BlockedWord blocked[1] = {{0, "BLOCKME"}};

// bytes holds the whole packet with its six-byte head, so offsets in the tests count from the
// head: a browse id starts at bytes[8] and a search word at bytes[10].
struct Sent {
  u16 kind;
  std::vector<u8> bytes;
};

class ResultTabsTest : public PagesFixture {
 protected:
  void SetUp() override {
    PagesFixture::SetUp();
    searchEdit.CreateSubclassed(mainWindow, moduleInstance, 10, 1, 120, 20, ES_AUTOHSCROLL, 0);
    ShowWindow(searchEdit.window, SW_SHOW);
    resultFilterEdit.CreateSubclassed(tabControl, moduleInstance, 10, 30, 120, 20, ES_AUTOHSCROLL, 0);
    browseFilterEdit.CreateSubclassed(tabControl, moduleInstance, 260, 30, 120, 20, ES_AUTOHSCROLL, 0);
    searchButton = Child(mainWindow, "button", 0, 140, 0, 76, 22, "검색");
    // Every slot gets its own two lists and tree, since a tab may land in whichever slot is free.
    // The column order matters to the filter tests: the file name is cell 1 in a search list and
    // cell 0 in a browse list.
    for (u32 i = 0; i < RESULT_SLOTS; ++i) {
      resultLists[i] = List({"ID", "파일이름", "확장자", "크기", "Ping"});
      browseLists[i] = List({"파일이름", "확장자", "크기"});
      folderTrees[i] = Child(tabControl, WC_TREEVIEWA, 0, 4, 58, 250, 300);
    }
    // The three counts must match the lengths of the arrays above. TearDown puts empty tables
    // back, so these words do not reach tests of other fixtures.
    wordFilter = WordFilterTables{forbidden, groups, blocked, 1, 1, 1};
    SetDefaultSettings();
    // Set after the defaults so that they cannot overwrite it. A test that needs the tour turns it
    // on itself.
    settings.tourState = TOUR_OFF;
    engineGlobals.loggedIn = 1;
    searchState = SearchState{};
    link = new CentralLinkFixture();
  }
  void TearDown() override {
    // The fixture owns link through a raw pointer. It is made last in SetUp and goes first here,
    // while the base fixture is still up.
    delete link;
    wordFilter = WordFilterTables{};
    engineGlobals.loggedIn = 0;
    searchState = SearchState{};
    PagesFixture::TearDown();
  }
  // Cuts the plain byte stream into packets by the little-endian length at offset 2, which counts
  // the head too; the kind sits at offset 4. Tests compare the number of packets before and after
  // a command, so repeated calls must still return the earlier ones.
  std::vector<Sent> SentPackets() const {
    std::vector<Sent> out;
    std::vector<u8> plain = link->SentPlain();
    for (size_t at = 0; at + 6 <= plain.size();) {
      u16 length = static_cast<u16>(plain[at + 2] | plain[at + 3] << 8);
      // A length below 6 cannot cover its own head, and 0 would keep the loop at the same place
      // for ever. A packet cut off at the end of the stream is left out, so a test sees complete
      // packets only.
      if (length < 6 || at + length > plain.size()) break;
      out.push_back({static_cast<u16>(plain[at + 4] | plain[at + 5] << 8),
                     std::vector<u8>(plain.begin() + at, plain.begin() + at + length)});
      at += length;
    }
    return out;
  }
  // The text is copied out of the local buffer into the returned string. With a tab index that
  // does not exist the buffer stays zeroed and the result is empty.
  std::string TabText(int tab) {
    char text[128] = {};
    TCITEMA item = {};
    item.mask = TCIF_TEXT;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    SendMessageA(tabControl, TCM_GETITEMA, static_cast<WPARAM>(tab), reinterpret_cast<LPARAM>(&item));
    return text;
  }
  // Counts the five fixed pages as well. Result tabs start at index 5, so result tab number n is
  // tab 5 + n and its slot is tabSlotMap[n].
  int Tabs() { return static_cast<int>(SendMessageA(tabControl, TCM_GETITEMCOUNT, 0, 0)); }
  // StartSearch is a toggle: while a search runs, the same call stops it and opens nothing. A test
  // that wants a second search must therefore stop the first one before it calls this again.
  void Search(const char* word) {
    searchEdit.SetText(word);
    StartSearch();
  }
  TempDir dir;  // the settings file goes here
  MessageCapture boxes;
  CentralLinkFixture* link = nullptr;
};

// Each case must raise exactly one box and leave no trace: no sixth tab, no running search, no
// packet. What stays in the edit differs: a forbidden word is cleared, a blocked word remains, and
// five spaces are trimmed down to an empty text.
TEST_F(ResultTabsTest, SearchWordsAreCheckedBeforeATabOpens) {
  struct Case {
    const char* typed;
    const char* box;  // nullptr: the search starts
    const char* editAfter;
  } cases[] = {
      {"ab", "검색은 영어3자 한글2자 이상 50자 이하 이어야 합니다.", "ab"},
      {"가", "검색은 영어3자 한글2자 이상 50자 이하 이어야 합니다.", "가"},
      {"     ", "검색은 영어3자 한글2자 이상 50자 이하 이어야 합니다.", ""},
      {nullptr, "검색은 영어3자 한글2자 이상 50자 이하 이어야 합니다.", nullptr},
      {"my badword here", "'my badword here'로는 검색하실 수 없습니다.", ""},
      {"block me", "'block me'는 '청소년보호'에서\r\n\r\n검색을 중지한 검색어 입니다.", "block me"},
  };
  // The table keeps only a pointer to this text, so the string has to outlive the loop. With 51
  // bytes it is one over the limit of 50 that the box names; its null editAfter skips the check of
  // the edit.
  std::string longWord(51, 'x');
  cases[3].typed = longWord.c_str();  // 51 bytes
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    boxes.boxes.clear();
    Search(c.typed);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, c.box);
    EXPECT_EQ(Tabs(), 5);
    EXPECT_EQ(searchState.searching, 0u);
    if (c.editAfter) {
      char text[128] = {};
      searchEdit.GetText(text, sizeof text);
      EXPECT_STREQ(text, c.editAfter);
    }
  }
  EXPECT_TRUE(SentPackets().empty());
}

// Follows one word through trimming, tab, slot and packet. The spaces around it are cut before it
// is stored or sent, while the tab label gets five spaces of its own at the end.
TEST_F(ResultTabsTest, AcceptedWordOpensItsTabAndAsksForTargets) {
  settings.tourState = TOUR_SEARCH_HELP;
  Search("  two words  ");
  EXPECT_TRUE(boxes.boxes.empty());
  EXPECT_EQ(settings.tourState, TOUR_SETTINGS) << "the first search ends the search help";
  EXPECT_STREQ(searchWord, "two words");
  ASSERT_EQ(Tabs(), 6);
  EXPECT_EQ(TabText(5), "two words     ");
  EXPECT_EQ(SendMessageA(tabControl, TCM_GETCURSEL, 0, 0), 5);
  // The two tables are each other's inverse: tabSlotMap leads from tab number to slot, tabNumber
  // from slot back to tab number. Both numbers count from the first result tab, so tab 5 is number
  // 0.
  EXPECT_EQ(tabSlotMap[0], 0u);
  EXPECT_EQ(resultSlots[0].tabNumber, 0u);
  EXPECT_EQ(resultSlots[0].mode, static_cast<u32>(RS_SEARCH));
  EXPECT_EQ(searchSlot, 0u);
  EXPECT_EQ(WindowText(searchButton), "검색중지");
  EXPECT_EQ(searchState.searching, 1u);
  std::vector<Sent> sent = SentPackets();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].kind, 17);
  // The word starts at offset 10, which leaves 62 - 10 = 52 bytes, room for the longest accepted
  // word of 50 bytes and its terminator.
  ASSERT_EQ(sent[0].bytes.size(), 62u);
  EXPECT_STREQ(reinterpret_cast<const char*>(&sent[0].bytes[10]), "two words");

  // The button stops the running search; Enter in the edit only asks to stop first.
  SetFocus(searchEdit.window);
  OnEnterKey(VK_RETURN);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, "검색을 종료 하시고 재 검색을 하세요");
  // This also proves that Enter left the search running: had it been stopped, the call would start
  // a new search and open a seventh tab.
  StartSearch();
  EXPECT_EQ(searchState.searching, 0u);
  EXPECT_EQ(Tabs(), 6) << "stopping opens no tab";
}

// A search whose records cannot be had is refused, and the last search keeps its slot.
TEST_F(ResultTabsTest, RefusedSearchLeavesTheSearchSlotOfTheLastSearch) {
  Search("first");
  StartSearch();  // stops it
  ASSERT_EQ(searchSlot, 0u);
  // Slot 1, the next free one, cannot take search records.
  resultSlots[1].records = static_cast<ResultRecord*>(std::calloc(1, sizeof(ResultRecord)));
  Search("second");
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, "검색 결과창이 너무 많습니다. 결과창을 닫고 재검색 하세요");
  // 0xFFFF in tabNumber marks a slot without a tab. The failed search had already taken slot 1, so
  // both this mark and searchSlot have to be put back.
  EXPECT_EQ(resultSlots[1].tabNumber, 0xFFFFu) << "the slot is given back";
  EXPECT_EQ(searchSlot, 0u) << "not the slot given back";
  EXPECT_EQ(Tabs(), 6);
  // No tab leads to slot 1, so closing tabs would not release the record planted above; the test
  // frees the slot itself.
  FreeResultSlot(1);
}

// Five fixed pages and eight result tabs make 13. Browse and search tabs share the limit, so a
// ninth of either kind meets the same box.
TEST_F(ResultTabsTest, EightResultTabsAreTheMostAndTheRunningSearchTabStays) {
  for (int i = 0; i < 8; ++i) {
    OpenBrowseTab(("user" + std::to_string(i)).c_str());
  }
  EXPECT_EQ(Tabs(), 13);
  EXPECT_TRUE(boxes.boxes.empty());
  OpenBrowseTab("onemore");
  Search("music");
  ASSERT_EQ(boxes.boxes.size(), 2u);
  for (const CapturedBox& b : boxes.boxes) EXPECT_EQ(b.text, "검색 결과창이 너무 많습니다. 결과창을 닫고 재검색 하세요");
  EXPECT_EQ(Tabs(), 13);

  // Kind 20 names the slot and the id of each browse tab.
  std::vector<Sent> sent = SentPackets();
  // Eight packets for ten attempts: a refused browse or search sends nothing. The slot number is
  // little-endian at offset 6, and the id follows at offset 8.
  ASSERT_EQ(sent.size(), 8u);
  EXPECT_EQ(sent[3].kind, 20);
  EXPECT_EQ(sent[3].bytes[6] | sent[3].bytes[7] << 8, 3);
  EXPECT_STREQ(reinterpret_cast<const char*>(&sent[3].bytes[8]), "user3");
}

TEST_F(ResultTabsTest, ClosingATabMovesTheLaterOnesDownAndKeepsTheirSlots) {
  for (const char* id : {"a", "b", "c", "d"}) OpenBrowseTab(id);
  // Tab 6 ("b", slot 1) goes; "c" and "d" move to tabs 6 and 7 with slots 2 and 3.
  SendMessageA(tabControl, TCM_SETCURSEL, 6, 0);
  CloseCurrentResultTab();
  EXPECT_EQ(Tabs(), 8);
  EXPECT_EQ(TabText(6), "c     ");
  EXPECT_EQ(TabText(7), "d     ");
  // The map closes up like the tabs do: {0, 1, 2, 3} loses its second entry, and 0xFFFF fills the
  // end. The slots themselves do not move, so their lists and records stay where they are.
  EXPECT_EQ((std::vector<u32>(tabSlotMap, tabSlotMap + 4)), (std::vector<u32>{0, 2, 3, 0xFFFF}));
  EXPECT_EQ(resultSlots[2].tabNumber, 1u);
  EXPECT_EQ(resultSlots[3].tabNumber, 2u);
  EXPECT_EQ(resultSlots[1].tabNumber, 0xFFFFu);
  EXPECT_EQ(SendMessageA(tabControl, TCM_GETCURSEL, 0, 0), 6) << "the same tab index is selected";

  // Browsing "c" again closes its tab and opens a fresh one at the end, in the freed slot.
  OpenBrowseTab("c");
  // One tab closes and one opens, so the count stays at 8. Closing "c" frees slot 2 beside slot 1,
  // which "b" left; the new tab takes the lower one and becomes number 2, which is tab 7.
  EXPECT_EQ(Tabs(), 8);
  EXPECT_EQ(TabText(7), "c     ");
  EXPECT_EQ(tabSlotMap[2], 1u);
  EXPECT_STREQ(resultSlots[1].ownerId, "c");
}

TEST_F(ResultTabsTest, RunningSearchTabCannotCloseButAnOlderOneCan) {
  Search("first");
  StartSearch();  // stops it
  Search("second");
  // "first" holds tab 5 and slot 0, the running "second" tab 6 and slot 1. TCM_SETCURSEL sends no
  // TCN_SELCHANGE, so the close has to go by the selection of the control.
  SendMessageA(tabControl, TCM_SETCURSEL, 6, 0);
  CloseCurrentResultTab();
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, "검색중인 창은 닫을 수 없습니다.");
  EXPECT_EQ(Tabs(), 7);
  SendMessageA(tabControl, TCM_SETCURSEL, 5, 0);
  CloseCurrentResultTab();
  EXPECT_EQ(Tabs(), 6);
  EXPECT_EQ(TabText(5), "second     ");
  // The running search moved from tab 6 to tab 5 but kept its slot, so searchSlot still points to
  // the right lists and needs no change when an earlier tab closes.
  EXPECT_EQ(GetCurrentFilledSlot(), searchSlot);
}

TEST_F(ResultTabsTest, FilterMovesMatchesToTheTopInReverseOrderAndMarksThem) {
  Search("songs");
  // Stops the search but leaves searchSlot on its slot, which the test then fills by hand.
  StartSearch();
  u32 slot = searchSlot;
  const char* names[] = {"Alpha.mp3", "beta.mp3", "ALPHA two.mp3", "gamma.mp3"};
  for (u32 i = 0; i < 4; ++i) {
    ASSERT_EQ(AddResultRecord(slot, "o", names[i], 1, 0, static_cast<u16>(i), 0, 0, MARK_NONE, 0), static_cast<int>(i));
    // The last argument ties the row to its record and must be the index that AddResultRecord
    // returned. Once the filter has moved rows, this number is the only way from a row to its
    // record.
    InsertSearchRow(slot, i, "o", names[i], "mp3", "1", "0", 1, i);
  }
  // A row that is queued for download must keep its mark through both filter runs; the filter sets
  // and clears only marks of its own.
  resultSlots[slot].records[3].mark = MARK_QUEUED;
  resultFilterEdit.SetText("alpha");
  FilterSearchResults();
  std::vector<std::string> order;
  for (const ListRow& r : ReadRows(resultLists[slot], 5)) order.push_back(r.cells[1]);
  // Matches are put at the top one after another: "Alpha.mp3" goes first, then "ALPHA two.mp3"
  // above it. Rows without a match keep their order below.
  EXPECT_EQ(order, (std::vector<std::string>{"ALPHA two.mp3", "Alpha.mp3", "beta.mp3", "gamma.mp3"}));
  EXPECT_EQ(ReadRows(resultLists[slot], 5)[0].param, 2u) << "a moved row keeps its record";
  EXPECT_EQ(resultSlots[slot].records[0].mark, MARK_FILTERED);
  EXPECT_EQ(resultSlots[slot].records[1].mark, MARK_NONE);
  EXPECT_EQ(resultSlots[slot].records[3].mark, MARK_QUEUED);

  // A filter without a match only clears the filter marks.
  resultFilterEdit.SetText("zzz");
  FilterSearchResults();
  EXPECT_EQ(resultSlots[slot].records[0].mark, MARK_NONE);
  EXPECT_EQ(resultSlots[slot].records[3].mark, MARK_QUEUED);
}

TEST_F(ResultTabsTest, BrowseFilterNeverMovesTheFolderRows) {
  OpenBrowseTab("owner");
  u32 slot = GetCurrentResultSlot();
  ASSERT_EQ(AllocBrowseBuffers(slot, 8, 8, 1, 1), 1);
  // Tells the filter how many rows at the top are folders. With 1, a matching file goes to row 1
  // and not to row 0.
  resultSlots[slot].folderRowCount = 1;
  // 0x10000000 in the row number marks a folder, and the rest is the folder's index. The name
  // matches the filter on purpose, so the test would show a folder row that is treated like a
  // file.
  AddBrowseFileRow(slot, "alpha folder", "", "0", 0, 0x10000000);
  for (u32 i = 0; i < 3; ++i) {
    const char* n[] = {"x.txt", "alpha.txt", "y.txt"};
    AddResultRecord(slot, "owner", n[i], 1, 0, static_cast<u16>(i), 0, 0, MARK_NONE, 0);
    AddBrowseFileRow(slot, n[i], "txt", "1", 0, i);
  }
  browseFilterEdit.SetText("ALPHA");
  FilterBrowseFiles();
  std::vector<std::string> order;
  for (const ListRow& r : ReadRows(browseLists[slot], 3)) order.push_back(r.cells[0]);
  EXPECT_EQ(order, (std::vector<std::string>{"alpha folder", "alpha.txt", "x.txt", "y.txt"}));
}

}  // namespace

namespace {

// Adds a filled browse tab of "owner" to the base fixture. Row 0 is the folder "sub" and rows 1 to
// 3 are f0.txt to f2.txt, so a selected file row r stands for record r - 1.
class DownloadSelectedTest : public ResultTabsTest {
 protected:
  void SetUp() override {
    ResultTabsTest::SetUp();
    std::string down = dir.path() + "\\down";
    for (char& c : down)
      if (c == '/') c = '\\';
    CreateDirectoryA(down.c_str(), nullptr);
    CopyText(settings.downloadFolder, down.c_str());
    own = SessionRecord{};
    // Must differ from "owner", or each download command would be refused as one from the user's
    // own server.
    CopyText(own.ownId, "me");
    session = &own;
    OpenBrowseTab("owner");
    slot = GetCurrentResultSlot();
    ASSERT_EQ(AllocBrowseBuffers(slot, 8, 8, 1, 1), 1);
    // Folder indexes follow the order of these calls: root is 0 and "sub" is 1. The folder row and
    // the tree items below use the same numbers.
    ASSERT_EQ(AddResultFolder(slot, "root", 0), 1);
    ASSERT_EQ(AddResultFolder(slot, "sub", 0), 1);
    resultSlots[slot].folderRowCount = 1;
    AddBrowseFileRow(slot, "sub", "", "0", 0, 0x10000000 + 1);
    for (u32 i = 0; i < 3; ++i) {
      std::string name = "f" + std::to_string(i) + ".txt";
      AddResultRecord(slot, "owner", name.c_str(), 10 + i, 0, static_cast<u16>(i), 0, 0, MARK_NONE, 0);
      AddBrowseFileRow(slot, name.c_str(), "txt", "10", 0, i);
    }
    // One download of the owner runs already: the queued files wait for it.
    PutDownload(0, "owner", "running.bin", DS_CONNECTING);
    root = static_cast<HTREEITEM>(InsertBrowseTreeItem(slot, nullptr, "root", 1, 0, 0));
    child = static_cast<HTREEITEM>(InsertBrowseTreeItem(slot, root, "sub", 1, 0, 1));
    SendMessageA(folderTrees[slot], TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(root));
  }
  void TearDown() override {
    // session points to a member of this fixture, so it must be cleared before the object goes
    // away.
    session = nullptr;
    ResultTabsTest::TearDown();
  }
  // Sets all four rows, selected or not, so a second call replaces the earlier selection instead
  // of adding to it.
  void Select(std::vector<int> rows) {
    for (int r = 0; r < 4; ++r) {
      LVITEMA item = {};
      item.stateMask = LVIS_SELECTED;
      item.state = std::find(rows.begin(), rows.end(), r) != rows.end() ? LVIS_SELECTED : 0;
      SendMessageA(browseLists[slot], LVM_SETITEMSTATE, static_cast<WPARAM>(r), reinterpret_cast<LPARAM>(&item));
    }
  }
  // Starts at 1 because entry 0 holds the running download from SetUp.
  std::vector<std::string> Queued() {
    std::vector<std::string> out;
    for (u32 i = 1; i < MAX_DOWNLOADS; ++i)
      if (records.downloads[i].state != DS_FREE) out.push_back(records.downloads[i].fileName);
    return out;
  }
  SessionRecord own;
  u32 slot = 0;
  HTREEITEM root = nullptr, child = nullptr;
};

TEST_F(DownloadSelectedTest, SelectedFilesAreQueuedAndTheDownloadPageShown) {
  Select({0, 1, 3});
  DownloadSelected(SELECT_FILES, nullptr);
  EXPECT_EQ(Queued(), (std::vector<std::string>{"f0.txt", "f2.txt"})) << "the folder row is skipped";
  EXPECT_EQ(records.downloads[1].state, DS_WAITING);
  EXPECT_EQ(SendMessageA(tabControl, TCM_GETCURSEL, 0, 0), 3);
  std::vector<Sent> sent = SentPackets();
  ASSERT_FALSE(sent.empty());
  // The request goes out after the files are queued and is a bare head of six bytes without
  // payload.
  EXPECT_EQ(sent.back().kind, 21);
  EXPECT_EQ(sent.back().bytes.size(), 6u);
}

// Any download command also starts a file that waits for an uploader that is no
// longer busy, before it queues its own.
TEST_F(DownloadSelectedTest, ACommandStartsAFileLeftWaiting) {
  // "third" has no other download in the records, so nothing holds this file back, unlike the
  // files of "owner".
  DownloadRecord& stranded = PutDownload(9, "third", "stranded.bin", DS_WAITING);
  stranded.uploaderIp = inet_addr("127.0.0.1");
  stranded.uploaderPort = 1;
  Select({1});
  DownloadSelected(SELECT_FILES, nullptr);
  EXPECT_EQ(stranded.state, DS_CONNECTING);
  EXPECT_EQ(records.downloads[1].state, DS_WAITING) << "the owner's own file still waits for its running one";
  for (u32 i = 0; i < PEER_SLOTS; ++i) CloseOutboundConnection(i);
}

TEST_F(DownloadSelectedTest, FolderRowOpensItsFolderAndQueuesNothing) {
  // A file row is selected together with the folder row, and still nothing is queued: in this mode
  // opening the folder takes the place of the download.
  Select({0, 2});
  size_t before = SentPackets().size();
  DownloadSelected(SELECT_FILES_OPEN_FOLDERS, nullptr);
  EXPECT_EQ(reinterpret_cast<HTREEITEM>(SendMessageA(folderTrees[slot], TVM_GETNEXTITEM, TVGN_CARET, 0)), child);
  EXPECT_TRUE(Queued().empty());
  EXPECT_EQ(SentPackets().size(), before) << "no kind 21";
}

TEST_F(DownloadSelectedTest, OwnServerIsRefused) {
  CopyText(own.ownId, "owner");
  Select({1});
  DownloadSelected(SELECT_FILES, nullptr);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, "자신의 서버에서는 다운로드가 안됩니다.");
  EXPECT_TRUE(Queued().empty());
  Select({0});
  boxes.boxes.clear();
  DownloadSelectedFoldersFilesOnly();
  EXPECT_EQ(boxes.boxes.size(), 1u);
}

namespace {
std::string exitPickerFolder;
// The download folder's picker, open while the tick reaches the exit; then a folder is picked.
int PickAfterTheExit(const char*, char* out) {
  // The exit comes before the picker returns, and the picker then reports success with a usable
  // folder. Only a check of the program state after the call can end the command.
  TickToTheExit();
  CopyText(out, 260, exitPickerFolder.c_str());
  return 1;
}
}  // namespace

// A tick reaches the exit while the command waits in a box or in the folder picker:
// the command ends there, and touches neither the records nor the central link.
TEST_F(DownloadSelectedTest, CommandEndsWhenTheExitCameDuringABoxOrThePicker) {
  u32 savedState = appState;
  exitPickerFolder = settings.downloadFolder;
  dir.Write("down/f0.txt", "here already");
  struct Case {
    const char* what;
    bool picker;
    std::vector<std::string> boxes;
  } cases[] = {
      {"the box about a file already in the folder", false, {"'f0.txt'\r\n\r\n파일이 다운로드 폴더에 있습니다."}},
      {"the picker of a missing download folder", true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The case before leaves APP_EXITING behind, which would end this one before it reaches its
    // box or picker.
    appState = APP_ONLINE;
    size_t sentBefore = SentPackets().size();
    FolderPicker savedPicker = folderPicker;
    if (c.picker) {
      CopyText(settings.downloadFolder, (exitPickerFolder + "\\gone").c_str());
      folderPicker = PickAfterTheExit;
    }
    {
      ExitDuringFirstBox exitBox;
      // Row 3 is f2.txt, which is not in the folder yet. It would be queued if the command went on
      // after the box about f0.txt.
      Select({1, 3});
      DownloadSelected(SELECT_FILES, nullptr);
      EXPECT_EQ(exitBox.texts, c.boxes);
    }
    folderPicker = savedPicker;
    EXPECT_EQ(appState, APP_EXITING);
    EXPECT_TRUE(Queued().empty());
    EXPECT_EQ(SentPackets().size(), sentBefore) << "no kind 21 after the exit";
    EXPECT_NE(SendMessageA(tabControl, TCM_GETCURSEL, 0, 0), 3) << "the download page is not shown";
    CopyText(settings.downloadFolder, exitPickerFolder.c_str());
  }
  appState = savedState;
}

TEST_F(DownloadSelectedTest, SelectedFolderWholeKeepsItsTreeUnderItsName) {
  resultSlots[slot].records[1].folderOrPing = 1;  // f1.txt lies in "sub"
  Select({0});
  DownloadSelectedFoldersWhole();
  // f0.txt and f2.txt lie in the root, outside the selected folder, and are left out.
  EXPECT_EQ(Queued(), std::vector<std::string>{"f1.txt"});
  EXPECT_STREQ(records.downloads[1].subfolder, "sub");
  EXPECT_EQ(SendMessageA(tabControl, TCM_GETCURSEL, 0, 0), 3);
}

}  // namespace

namespace {

std::string pickedFolder;
int PickChosen(const char*, char* out) {
  CopyText(out, 260, pickedFolder.c_str());
  return 1;
}

TEST_F(DownloadSelectedTest, ChosenSubfolderIsTakenRelativeToTheDownloadFolder) {
  // The folder lies under the download folder, so only the part behind it, "music", is stored as
  // the subfolder.
  pickedFolder = std::string(settings.downloadFolder) + "\\music";
  CreateDirectoryA(pickedFolder.c_str(), nullptr);
  FolderPicker saved = folderPicker;
  folderPicker = PickChosen;
  Select({1});
  DownloadSelectedToChosenFolder();
  folderPicker = saved;
  EXPECT_EQ(Queued(), std::vector<std::string>{"f0.txt"});
  EXPECT_STREQ(records.downloads[1].subfolder, "music");
}

}  // namespace

namespace {

TEST_F(ResultTabsTest, NothingStartsOnceTheProgramIsEnding) {
  u32 saved = appState;
  appState = APP_EXIT_REQUESTED;
  // The word is valid and the edit has the focus, so the program state is the only thing that can
  // keep the search from starting.
  searchEdit.SetText("music");
  SetFocus(searchEdit.window);
  OnEnterKey(VK_RETURN);
  OnMainCommand(mainWindow, 1153);
  appState = saved;
  EXPECT_EQ(Tabs(), 5);
  EXPECT_TRUE(SentPackets().empty());
}

}  // namespace
