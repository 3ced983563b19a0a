// zebkeyconverter: the window.
#include <QApplication>
#include <clocale>

#include "app/core/zebversion.h"
#include "app/gui/Unitzebeormatmain.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    std::setlocale(LC_ALL, "");  // the user's short date format names the output files
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setApplicationName(QStringLiteral("zebkeyconverter"));
    QApplication::setOrganizationName(QStringLiteral("zebkeyconverter"));  // settings: ~/.config/zebkeyconverter/
    QApplication::setApplicationVersion(QLatin1String(zebVersion));
    QGuiApplication::setDesktopFileName(QStringLiteral("zebkeyconverter"));
    installQtUkrainianTranslation();  // without it the dialogs' own buttons stay in English
    TFormzebformatmain form;
    Formzebformatmain = &form;
    form.show();
    int rc = app.exec();
    Formzebformatmain = nullptr;
    return rc;
}
