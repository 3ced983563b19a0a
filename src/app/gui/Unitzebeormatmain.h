#pragma once
// The main window: five inputs and the conversion button.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <filesystem>
#include <memory>
#include <vector>

#include "app/core/conversion.h"

class QMessageBox;

class TFormzebformatmain : public QWidget {
    Q_OBJECT
public:
    explicit TFormzebformatmain(QWidget* parent = nullptr);

    QLabel* Label1 = nullptr;
    QLineEdit* editzebpass = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* editasspkcs = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* Editalias = nullptr;
    QLabel* Label4 = nullptr;
    QLineEdit* Editkeyname = nullptr;
    QPushButton* Buttonmakepfx = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QCheckBox* CheckBoxsecondkey = nullptr;  // also writes the second key of a ZEB key container

    // Tests (and embedders) may route the folder choice and the boxes elsewhere; nullptr restores the
    // window's own Qt dialogs. The object is not owned.
    void setUiOverride(TConversionUi* ui) { fuiOverride = ui; }
    // Replaces the folders searched for root certificates after the key folder (default: the list of
    // app/core/rootstore.h) with one folder.
    void setRootStoreFolder(const std::filesystem::path& folder) { frootStores = {folder}; }
    const TConversionResult& lastResult() const { return flastResult; }

public slots:
    void ButtonmakepfxClick();

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyFonts();
    QVBoxLayout* fcolumn = nullptr;   // labels and their boxes, one group under the other
    QVBoxLayout* factions = nullptr;  // the button and the check boxes under it, slightly indented
    TConversionUi* fuiOverride = nullptr;
    std::vector<std::filesystem::path> frootStores;
    TConversionResult flastResult;
};

extern TFormzebformatmain* Formzebformatmain;

// The window's own dialogs: the folder choice opens at the folder chosen last time (kept in QSettings
// under lastFolderKey); the message announcing written files offers to open their folder.
class TQtConversionUi : public TConversionUi {
public:
    static constexpr const char* lastFolderKey = "lastFolder";
    explicit TQtConversionUi(QWidget* owner) : fowner(owner) {}
    std::optional<std::filesystem::path> chooseFolder(const std::u16string& title) override;
    void showMessage(const std::u16string& text) override;
    void showError(const std::u16string& text) override;

private:
    QWidget* fowner;
    std::filesystem::path fchosen;
};

// The message box of the window; with a non-empty outputFolder it carries a button «Відкрити папку»
// that opens that folder in the desktop's file manager.
std::unique_ptr<QMessageBox> makeMessageBox(QWidget* owner, const QString& text, const QString& outputFolder = {});

// Loads Qt's own Ukrainian texts (dialog buttons and the like) from Qt's translations folder; false
// when that translation is not installed. The translator lives as long as the application object.
bool installQtUkrainianTranslation();

// "Переформатування ключів" followed by the version, for the window title.
QString windowTitleWithVersion();
