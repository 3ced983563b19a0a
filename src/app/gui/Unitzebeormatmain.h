#pragma once
// The main window: five inputs and the conversion button.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include "app/core/conversion.h"

class TFormzebformatmain : public QWidget {
    Q_OBJECT
public:
    explicit TFormzebformatmain(QWidget* parent = nullptr);

    QLabel* Label1;
    QLineEdit* editzebpass;
    QLabel* Label2;
    QLineEdit* editasspkcs;
    QLabel* Label3;
    QLineEdit* Editalias;
    QLabel* Label4;
    QLineEdit* Editkeyname;
    QPushButton* Buttonmakepfx;
    QCheckBox* CheckBox1;

    // Tests (and embedders) may route the folder choice and the boxes elsewhere; nullptr restores the
    // window's own Qt dialogs. The object is not owned.
    void setUiOverride(TConversionUi* ui) { fuiOverride = ui; }
    // The "cacerts" folder searched for root certificates (default: beside the executable).
    void setRootStoreFolder(const std::filesystem::path& folder) { frootStore = folder; }
    const TConversionResult& lastResult() const { return flastResult; }

public slots:
    void ButtonmakepfxClick();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Placement {
        QWidget* widget;
        QRect design;  // at 120 dpi
        bool stretch;  // anchored left, top and right
    };
    void place();
    double fscale = 1.0;
    QSize fdesignClient{632, 355};
    std::vector<Placement> fplacements;
    TConversionUi* fuiOverride = nullptr;
    std::filesystem::path frootStore;
    TConversionResult flastResult;
};

extern TFormzebformatmain* Formzebformatmain;
