#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include "AfxQt.h"
#include "Translation.h"

bool AfxLoadToolkitTranslations()
{
    // Qt's own dialogs (the file dialog, the boxes' buttons) speak the language the program's
    // catalogue does, from Qt's translations where the system has them; with no catalogue,
    // English throughout.
    const std::string language = AfxCatalogueLanguage();
    if (language.empty() || !QCoreApplication::instance())
        return false;
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QStringLiteral("qtbase_") + QString::fromStdString(language),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}
