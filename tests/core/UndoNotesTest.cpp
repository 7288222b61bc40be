// The run's one line about the files whose originals it could not keep: each cause in its words,
// and several causes in the order a run lists them, each with its count.

#include <gtest/gtest.h>

#include "UndoNotes.h"

namespace {

TEST(UndoNotes, EachCauseInItsWordsAndSeveralInTheirOrder)
{
    using R = CNotKeptReason;
    struct Case {
        CNotUndoable files;
        const char* line;
    };
    const Case cases[] = {
        {{{}, 0}, ""},
        {{{{{R::changedSinceFiltered, {}}, 1}}, 1}, "1 file(s) cannot be undone: another program changed them once they were filtered"},
        {{{{{R::overLimit, {}}, 2}}, 2},
         "2 file(s) cannot be undone: keeping their originals would pass the limit of 10 runs and 10% of the free space"},
        {{{{{R::backupFolderUnusable, "/home/ann/.cache/tavrel"}, 3}}, 3},
         "3 file(s) cannot be undone: the backup folder /home/ann/.cache/tavrel cannot be used"},
        {{{{{R::lineBreakInName, {}}, 1}}, 1}, "1 file(s) cannot be undone: their names hold a line break"},
        {{{{{R::systemError, "No space left on device"}, 4}}, 4}, "4 file(s) cannot be undone: their originals could not be kept: No space left on device"},
        {{{{{R::systemError, "No space left on device"}, 2}, {{R::systemError, "Input/output error"}, 1}, {{R::changedSinceFiltered, {}}, 1}}, 4},
         "4 file(s) cannot be undone: another program changed them once they were filtered (1); their originals could not be kept: "
         "Input/output error (1); their originals could not be kept: No space left on device (2)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NotUndoableNote(c.files), c.line);
}

}  // namespace
