/*
 * Checks the INI round trips of string lists (keys L0, L1, ... and ItemIndex) and of string grids
 * (COLCOUNT, ROWCOUNT, COL, ROW, TAG and one CxLy key per cell, column first) against a file in a
 * fresh temporary folder per test. The cases pin down where list reading stops, that saving
 * shrinks a longer list, that key names match regardless of case, that blank cells are left out,
 * and that a grid section lacking COLCOUNT is ignored.
 */
#include "formstate/SettingsSections.h"
#include "support/TempDir.h"

#include "vcl/Forms.h"
#include "vcl/StdCtrls.h"

#include <gtest/gtest.h>

using namespace testsupport;
using namespace formstate;

namespace {

// dir must be declared before file and ini, since members initialise in declaration order and both
// depend on it.
class SettingsSectionsTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string file = dir / "serie.ini";
    vcl::TIniFile ini{file};
};

TEST_F(SettingsSectionsTest, ListsLoadUpToTheFirstMissingLine) {
    struct Case {
        const char* name;
        const char* section;
        std::vector<std::string> lines;
        int itemIndex;
    } cases[] = {
        {"gap after L1", "[S]\nL0=a\nL1=b\nL3=d\nItemIndex=4\n", {"a", "b"}, 4},
        {"no L0", "[S]\nL1=b\nL2=c\n", {}, 0},
        {"empty lines", "[S]\nL0=\nL1=x\nL2=\n", {"", "x", ""}, 0},
        {"no section", "[Other]\nL0=a\n", {}, 0},
        {"names in other case", "[s]\nl0=a\nitemindex=0x1F\n", {"a"}, 31},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(file, c.section);
        // The "stale" entry shows that loading replaces the list rather than appending to it.
        vcl::TStringList list({"stale"});
        int index = -99;
        ChargeListe(ini, "S", list, index);
        EXPECT_EQ(list.Lines(), c.lines);
        EXPECT_EQ(index, c.itemIndex);
    }
}

TEST_F(SettingsSectionsTest, ASavedListReplacesALongerOne) {
    // Saving one item after three must remove the old L1 and L2 keys.
    SauveListe(ini, "S", vcl::TStringList({"1", "2", "3"}), 2);
    SauveListe(ini, "S", vcl::TStringList({"only"}), 0);
    EXPECT_EQ(ReadFile(file), "[S]\nL0=only\nItemIndex=0\n");
}

// A memo holding a pasted log: its lines go to the file and come back, all of them, in order.
TEST_F(SettingsSectionsTest, AMemoOfAThousandLinesComesBackWhole) {
    vcl::TApplication app;
    auto* memo = vcl::Create<vcl::TMemo>(vcl::Create<vcl::TForm>(&app));
    std::vector<std::string> lines;
    for (int i = 0; i < 1000; ++i)
        lines.push_back(i % 7 == 0 ? "" : "ligne " + std::to_string(i));
    memo->Lines().Assign(lines);
    SauveListe(ini, "S", memo->Lines(), 3);
    memo->Lines().Clear();
    int index = -1;
    ChargeListe(ini, "S", memo->Lines(), index);
    EXPECT_EQ(memo->Lines().Lines(), lines);
    EXPECT_EQ(index, 3);
}

class GridTest : public SettingsSectionsTest {
protected:
    vcl::TApplication app;
    vcl::TForm* form = vcl::Create<vcl::TForm>(&app);
    vcl::TStringGrid* grid = vcl::Create<vcl::TStringGrid>(form);
};

TEST_F(GridTest, BlankCellsGetNoKey) {
    // A whitespace-only cell counts as blank; the expected text holds the grid's defaults: 5 by 5,
    // cursor at 1,1, tag 0.
    grid->SetCells(2, 2, "  \t ");
    SauveGrille(ini, "G", *grid);
    EXPECT_EQ(ReadFile(file), "[G]\nCOLCOUNT=5\nROWCOUNT=5\nCOL=1\nROW=1\nTAG=0\n");

    grid->SetCells(0, 0, "stale");
    ChargeGrille(ini, "G", *grid);
    EXPECT_EQ(grid->Cells(0, 0), ""); // every cell is set, missing keys to ""
}

TEST_F(GridTest, ASectionWithoutColumnCountLeavesTheGrid) {
    // Without COLCOUNT nothing is loaded, so ROWCOUNT=2 and the C0L0 cell are ignored.
    WriteFile(file, "[G]\nROWCOUNT=2\nC0L0=x\n");
    grid->SetCells(0, 0, "kept");
    ChargeGrille(ini, "G", *grid);
    EXPECT_EQ(grid->RowCount(), 5);
    EXPECT_EQ(grid->Cells(0, 0), "kept");
}

TEST_F(GridTest, CellsAreKeyedByColumnThenRow) {
    // C2L5 addresses column 2, row 5.
    WriteFile(file,
              "[G]\nCOLCOUNT=3\nROWCOUNT=6\nCOL=2\nROW=5\nTAG=-1\nC2L5=corner\nC0L0=origin\n");
    ChargeGrille(ini, "G", *grid);
    EXPECT_EQ(grid->Cells(2, 5), "corner");
    EXPECT_EQ(grid->Cells(0, 0), "origin");
    EXPECT_EQ(grid->Col(), 2);
    EXPECT_EQ(grid->Row(), 5);
    EXPECT_EQ(grid->Tag(), -1);
}

} // namespace
