// The open panel picker as a save panel: a window-modal file dialog that proposes a name in a
// folder, filters by the extension as written, adds it to a bare name, and hands back the path.
#include "widgets/openpanelpicker.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

using namespace fq;

TEST(OpenPanelSave, ProposesTheNameInTheFolderAndHandsBackThePath)
{
    QTemporaryDir folder;
    QWidget window;
    window.resize(600, 400);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    OpenPanelPicker::Options options;
    options.extensions = {QStringLiteral("pdf")};
    options.filterName = QStringLiteral("PDF");
    options.save = true;
    options.directory = folder.path();
    options.suggestedName = QStringLiteral("A_B trip sheet.pdf");
    EXPECT_EQ(OpenPanelPicker::nameFilter(options), "PDF (*.pdf)");

    OpenPanelPicker picker(&window, options);
    QSignalSpy picked(&picker, &OpenPanelPicker::picked);
    picker.setPresented(true);
    QFileDialog *dialog = picker.dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog->nameFilters(), QStringList{"PDF (*.pdf)"});
    EXPECT_EQ(dialog->defaultSuffix(), "pdf");
    EXPECT_EQ(QDir(dialog->directory()).canonicalPath(), QDir(folder.path()).canonicalPath());

    // A name typed without its extension gets it.
    dialog->selectFile(QStringLiteral("Alps"));
    static_cast<QDialog *>(dialog)->accept(); // the file dialog's own accept checks the name
    ASSERT_TRUE(!picked.isEmpty() || picked.wait(2000));
    const QStringList paths = picked.first().first().toStringList();
    ASSERT_EQ(paths.size(), 1);
    EXPECT_EQ(QFileInfo(paths.first()).fileName(), "Alps.pdf");
    EXPECT_FALSE(picker.isPresented());
}
