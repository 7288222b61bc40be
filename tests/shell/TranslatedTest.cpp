// The program in another language, as its user meets it: run with the desktop's variables
// naming the language (TAVREL_TEST_LANGUAGE says which, for the test), the dialogs, their menu,
// their message boxes, the Preview, Qt's own dialogs and the command line all speak it. Under
// the pseudo-translation "qps", which puts "»" before every line of every text the catalogue
// has, any text that is shown but did not come from the catalogue is found.

#include <QCoreApplication>

#include <sstream>

#include "AboutDlg.h"
#include "DialogDriver.h"
#include "FilterDriver.h"
#include "PreviewDlg.h"
#include "RunCommand.h"
#include "ScopedVariable.h"
#include "TavrelDlg.h"
#include "TestFiles.h"
#include "Translation.h"

namespace {

std::string Language()
{
    const char* language = std::getenv("TAVREL_TEST_LANGUAGE");
    return language ? language : "";
}

bool IsPseudo()
{
    return Language() == "qps";
}

// What a user of each shipped language reads.
struct Expected {
    const char* language;
    const char* status;
    const char* filter;
    const char* browse;
    const char* noFiles;
    const char* summary;
    const char* aboutCaption;
    const char* qtCancel;  // Qt's own button, from Qt's translations.
    const char* helpFirstLine;
    const char* usageError;
    const char* undoSummary;
};

const Expected kExpected[] = {
    {"de", "Dateien wählen.", "Filtern!", "Durchsuchen", "Bitte Dateien wählen", "0 Datei(en) erfolgreich gefiltert, 0 Fehler.",
     "Über Tavrel", "Abbrechen", "Aufruf: tavrel-filter [OPTION]... [--] PALETTE.act BILD.bmp...",
     "tavrel-filter: keine Palette angegeben\n„tavrel-filter --help“ gibt weitere Informationen.\n",
     "1 Datei(en) wiederhergestellt, 0 Fehler.\n"},
    {"fr", "Choisissez des fichiers.", "Filtrer !", "Parcourir", "Veuillez choisir des fichiers",
     "0 fichier(s) filtré(s) avec succès, 0 erreur(s).", "À propos de Tavrel", "Annuler",
     "Usage : tavrel-filter [OPTION]... [--] PALETTE.act IMAGE.bmp...",
     "tavrel-filter: aucune palette indiquée\nSaisissez « tavrel-filter --help » pour plus d’informations.\n",
     "1 fichier(s) restauré(s), 0 erreur(s).\n"},
};

const Expected* ExpectedFor(const std::string& language)
{
    for (const Expected& expected : kExpected)
        if (language == expected.language)
            return &expected;
    return nullptr;
}

// Each line of a text the catalogue gave under the pseudo-translation starts with the mark;
// empty lines stay empty.
bool FromCatalogue(const std::string& text)
{
    std::istringstream lines(text);
    bool any = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.empty())
            continue;
        if (line.rfind("»", 0) != 0)
            return false;
        any = true;
    }
    return any;
}

// Every text a window shows: its title, and its controls' texts and accessible names, but the
// file names it shows, which are the user's own.
std::vector<std::string> ShownTexts(CWnd& dialog, const std::vector<int>& usersOwn = {})
{
    std::vector<std::string> texts;
    QWidget* window = AfxWidgetOf(dialog.GetSafeHwnd());
    texts.push_back(window->windowTitle().toUtf8().toStdString());
    for (QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        bool own = false;
        for (const int id : usersOwn)
            own = own || Control(dialog, id) == child;
        if (own || child->isHidden())
            continue;
        std::string text;
        if (auto* label = qobject_cast<QLabel*>(child))
            text = label->text().toUtf8().toStdString();
        else if (auto* button = qobject_cast<QPushButton*>(child))
            text = button->text().toUtf8().toStdString();
        else if (auto* edit = qobject_cast<QLineEdit*>(child))
            text = edit->text().toUtf8().toStdString();
        if (!text.empty())
            texts.push_back(text);
        if (const std::string name = child->accessibleName().toUtf8().toStdString(); !name.empty())
            texts.push_back(name);
    }
    return texts;
}

void ExpectAllFromCatalogue(const std::vector<std::string>& texts, const char* where)
{
    for (const std::string& text : texts) {
        // The product's name is the same in every language.
        if (text != "Tavrel") {
            EXPECT_TRUE(FromCatalogue(text)) << where << ": not from the catalogue: " << text;
        }
    }
}

ModalScript::Answer Choose(std::vector<std::string> paths)
{
    return [paths](const CModalWindow& window) {
        ASSERT_EQ(window.kind, CModalWindow::FileDialog);
        window.ChooseFiles(std::vector<CString>(paths.begin(), paths.end()));
    };
}

// The originals a run keeps go to cache, the test's own, never the user's.
Outcome Filter(const std::vector<std::string>& arguments, const std::string& cache = {})
{
    std::vector<std::string> command{TAVREL_FILTER_PATH};
    command.insert(command.end(), arguments.begin(), arguments.end());
    if (cache.empty())
        return RunCommand(command);
    return RunCommand(command, {{"XDG_CACHE_HOME", cache}});
}

class Translated : public testing::Test {
protected:
    void SetUp() override
    {
        // The catalogue asked for is the one in use: nothing below is English by accident.
        ASSERT_FALSE(Language().empty()) << "TAVREL_TEST_LANGUAGE names no language";
        ASSERT_EQ(AfxCatalogueLanguage(), Language()) << "the desktop's variables did not choose the catalogue";
    }
};

}  // namespace

TEST_F(Translated, TheMainWindowItsMenuAndItsBoxesSpeakTheLanguage)
{
    const TempDir dir;
    WriteBytes(dir.path("p.act"), SearchedPalette({{0, 0, 0}}));
    CTavrelDlg dlg;
    ModalScript script;
    script.Then(Choose({dir.path("p.act")}));
    script.ThenOk();
    std::vector<std::string> shown, menu;
    std::string status, filter, browse, summary;
    script.Run(dlg, [&](CDialog& d) {
        shown = ShownTexts(d);
        status = ControlText(d, IDC_STATUS);
        filter = ControlText(d, IDC_FILTER);
        browse = ControlText(d, IDC_BROWSE);
        CMenu* system = d.GetSystemMenu(FALSE);
        for (UINT i = 0; i < system->GetMenuItemCount(); ++i) {
            CString item;
            if (system->GetMenuString(i, item, MF_BYPOSITION) > 0)
                menu.push_back(item.str());
        }
        // Filter! with no files: the box, then the summary.
        Click(d, IDC_SELECT_PALETTE);
        ASSERT_TRUE(FilterAndWait(d));
        summary = ControlText(d, IDC_STATUS);
        d.EndDialog(IDCANCEL);
    });
    ASSERT_EQ(menu.size(), 4u) << "Close, About, Errors, Undo";
    const Expected* expected = ExpectedFor(Language());
    if (IsPseudo()) {
        ExpectAllFromCatalogue(shown, "main window");
        ExpectAllFromCatalogue(menu, "system menu");
        EXPECT_TRUE(FromCatalogue(summary)) << summary;
    } else {
        ASSERT_NE(expected, nullptr) << Language();
        EXPECT_EQ(status, expected->status);
        EXPECT_EQ(filter, expected->filter);
        EXPECT_EQ(browse, expected->browse);
        EXPECT_EQ(summary, expected->summary);
    }
    bool boxSeen = false;
    for (const ModalRecord& record : script.Seen()) {
        if (record.kind != CModalWindow::MessageBox)
            continue;
        boxSeen = true;
        if (IsPseudo())
            EXPECT_TRUE(FromCatalogue(record.text)) << record.text;
        else
            EXPECT_EQ(record.text, expected->noFiles);
    }
    EXPECT_TRUE(boxSeen) << "Filter! with no files showed no box";
}

// Undo Last Run's question, its progress and its summary, after a run of the dialog's own.
TEST_F(Translated, UndoLastRunAsksAndSumsUpInTheLanguage)
{
    struct Undo {
        const char* language;
        const char* question;
        const char* progress;  // Before the file's name.
        const char* summary;
    };
    const Undo kUndo[] = {
        {"de", "Die 1 Datei(en) des letzten Laufs so wiederherstellen, wie sie vor ihm waren?", "Stelle 1 von 1 wieder her: ",
         "1 Datei(en) wiederhergestellt, 0 Fehler."},
        {"fr", "Restaurer les 1 fichier(s) de la dernière exécution tels qu’ils étaient avant elle ?", "Restauration 1 sur 1 : ",
         "1 fichier(s) restauré(s), 0 erreur(s)."},
    };
    const TempDir dir;
    const ScopedVariable cache("XDG_CACHE_HOME", dir.path("cache"));
    WriteBytes(dir.path("p.act"), SearchedPalette({{0, 0, 0}}));
    WriteBytes(dir.path("a.bmp"), MakeBmp(BmpShape{3, 2}));
    CTavrelDlg dlg;
    ModalScript script;
    script.Then(Choose({dir.path("a.bmp")}));
    script.Then(Choose({dir.path("p.act")}));
    script.Then([](const CModalWindow& box) { box.End(IDYES); });
    std::string progress, summary;
    script.Run(dlg, [&](CDialog& d) {
        Click(d, IDC_BROWSE);
        Click(d, IDC_SELECT_PALETTE);
        // Stop reads otherwise here: a run or an undo has ended once Filter! reads as before.
        const std::string caption = ControlText(d, IDC_FILTER);
        ClickFilter(d);
        ASSERT_TRUE(RunLoopUntil([&] { return ControlText(d, IDC_FILTER) == caption; }));
        d.SendMessage(WM_SYSCOMMAND, IDM_UNDO);
        ASSERT_NE(ControlText(d, IDC_FILTER), caption) << "the undo did not start";
        ASSERT_TRUE(RunLoopUntil([&] {
            if (const std::string now = ControlText(d, IDC_STATUS); now.find("a.bmp") != std::string::npos)
                progress = now;
            return ControlText(d, IDC_FILTER) == caption;
        }));
        summary = ControlText(d, IDC_STATUS);
        d.EndDialog(IDCANCEL);
    });
    ASSERT_EQ(script.Seen().size(), 3u);
    const std::string question = script.Seen()[2].text;
    if (IsPseudo()) {
        EXPECT_TRUE(FromCatalogue(question)) << question;
        EXPECT_TRUE(FromCatalogue(summary)) << summary;
        EXPECT_TRUE(progress.empty() || FromCatalogue(progress)) << progress;
        return;
    }
    const Undo* expected = nullptr;
    for (const Undo& undo : kUndo)
        if (Language() == undo.language)
            expected = &undo;
    ASSERT_NE(expected, nullptr) << Language();
    EXPECT_EQ(question, expected->question);
    EXPECT_EQ(summary, expected->summary);
    // The one file may be done before its line shows.
    EXPECT_TRUE(progress.empty() || progress == std::string(expected->progress) + "a.bmp") << progress;
}

TEST_F(Translated, TheAboutBoxAndQtsOwnDialogsSpeakTheLanguage)
{
    // Qt has translations of its own for every shipped language, and none for the pseudo one.
    EXPECT_EQ(AfxLoadToolkitTranslations(), !IsPseudo()) << "Qt's translations for " << Language();
    CAboutDlg about;
    ModalScript script;
    std::vector<std::string> shown;
    script.Run(about, [&](CDialog& d) {
        shown = ShownTexts(d);
        d.EndDialog(IDOK);
    });
    ASSERT_GE(shown.size(), 4u);
    const std::string cancel = QCoreApplication::translate("QPlatformTheme", "Cancel").toUtf8().toStdString();
    if (IsPseudo()) {
        ExpectAllFromCatalogue(shown, "About box");
    } else {
        EXPECT_EQ(shown.front(), ExpectedFor(Language())->aboutCaption);
        EXPECT_EQ(cancel, ExpectedFor(Language())->qtCancel);
    }
}

TEST_F(Translated, ThePreviewSpeaksTheLanguage)
{
    const TempDir dir;
    WriteBytes(dir.path("a.bmp"), MakeBmp(BmpShape{2, 2}));
    const std::vector<CString> paths{CString(dir.path("a.bmp"))};
    Palette palette;
    palette.count = 2;
    CPreviewDlg preview(paths, palette, "p.hex");
    ModalScript script;
    std::vector<std::string> shown;
    script.Run(preview, [&](CDialog&) {
        ASSERT_TRUE(RunLoopUntil([&] { return !preview.IsMakingPreview(); }, 60000));
        shown = ShownTexts(preview, {IDC_PREVIEW_NAME});
        preview.EndDialog(IDCANCEL);
    });
    // Title, the two buttons that work or not, Before, After, both pictures, the summary, the
    // palette, two shares and two swatches, Close.
    ASSERT_GE(shown.size(), 14u);
    if (IsPseudo()) {
        ExpectAllFromCatalogue(shown, "Preview");
    } else {
        for (const std::string& text : shown)
            EXPECT_EQ(text.find("pixels match the palette"), std::string::npos) << "English in the Preview: " << text;
    }
}

TEST_F(Translated, TheCommandLineSpeaksTheLanguageWithTheSameStatuses)
{
    const Outcome help = Filter({"--help"});
    EXPECT_EQ(help.status, 0);
    const Outcome usage = Filter({});
    EXPECT_EQ(usage.status, 2);
    const TempDir dir;
    WriteBytes(dir.path("p.act"), SearchedPalette({{0, 0, 0}}));
    WriteBytes(dir.path("a.bmp"), MakeBmp(BmpShape{2, 2}));
    const Outcome run = Filter({dir.path("p.act"), dir.path("a.bmp"), dir.path("missing.bmp")}, dir.path("cache"));
    EXPECT_EQ(run.status, 1);
    // The run kept a.bmp's original: taking the run back gives it back, with a run's status.
    const Outcome undo = Filter({"--undo"}, dir.path("cache"));
    EXPECT_EQ(undo.status, 0) << undo.err;
    EXPECT_EQ(undo.err, "");
    EXPECT_TRUE(ReadBytes(dir.path("a.bmp")) == MakeBmp(BmpShape{2, 2})) << "a.bmp did not get its original back";
    std::istringstream errors(run.err);
    std::string error;
    std::getline(errors, error);
    if (IsPseudo()) {
        EXPECT_TRUE(FromCatalogue(help.out)) << help.out;
        // The program's name in front is no text of the catalogue.
        const std::string prefix = "tavrel-filter: ";
        ASSERT_EQ(usage.err.rfind(prefix, 0), 0u) << usage.err;
        EXPECT_TRUE(FromCatalogue(usage.err.substr(prefix.size()))) << usage.err;
        EXPECT_TRUE(FromCatalogue(run.out)) << run.out;
        ASSERT_EQ(error.rfind(prefix, 0), 0u) << error;
        EXPECT_TRUE(FromCatalogue(error.substr(prefix.size()))) << error;
        EXPECT_TRUE(FromCatalogue(undo.out)) << undo.out;
    } else {
        const Expected* expected = ExpectedFor(Language());
        ASSERT_NE(expected, nullptr);
        EXPECT_EQ(help.out.substr(0, help.out.find('\n')), expected->helpFirstLine);
        EXPECT_EQ(usage.err, expected->usageError);
        EXPECT_EQ(run.out.find("successfully"), std::string::npos) << run.out;
        EXPECT_EQ(error.find("no such file"), std::string::npos) << error;
        EXPECT_EQ(undo.out, expected->undoSummary);
    }
}
