#include "app/mylocationalert.h"

#include "state/commandbus.h"

#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>

namespace fq {

namespace {
const QString locationSettingsProgram = QStringLiteral("gnome-control-center");
}

MyLocationAlert::MyLocationAlert(MyLocationModel &model, QWidget *window)
    : QObject(window), m_model(&model), m_window(window)
{
    connect(&model, &MyLocationModel::changed, this, &MyLocationAlert::update);
    CommandBus::shared().observe(QStringLiteral("FernquarryShowMyLocation"), this, [this](const Command &) {
        if (m_model)
            m_model->showMyLocation();
    });
}

bool MyLocationAlert::canOpenSystemSettings()
{
    return !QStandardPaths::findExecutable(locationSettingsProgram).isEmpty();
}

bool MyLocationAlert::openSystemSettings()
{
    // A fixed program with a fixed argument, started without a shell.
    const QString program = QStandardPaths::findExecutable(locationSettingsProgram);
    return !program.isEmpty() && QProcess::startDetached(program, {QStringLiteral("location")});
}

void MyLocationAlert::update()
{
    if (!m_model)
        return;
    const auto problem = m_model->problem();
    if (!problem) {
        if (m_alert)
            m_alert->close();
        return;
    }
    if (m_alert) {
        m_alert->setText(MyLocationModel::problemMessage(*problem));
        return;
    }
    auto *box = new QMessageBox(QMessageBox::Warning, MyLocationModel::problemTitle(),
                                MyLocationModel::problemMessage(*problem), QMessageBox::NoButton, m_window);
    box->setObjectName(QStringLiteral("myLocationAlert"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    // Restricted access cannot be changed by the user; without a settings program there is no
    // page to open either.
    QPushButton *settings = nullptr;
    if (*problem != MyLocationModel::Problem::restricted && canOpenSystemSettings())
        settings = box->addButton(tr("Open System Settings"), QMessageBox::AcceptRole);
    QPushButton *ok = box->addButton(tr("OK"), QMessageBox::RejectRole);
    box->setDefaultButton(ok);
    box->setEscapeButton(ok);
    QPointer<MyLocationModel> model(m_model);
    connect(box, &QMessageBox::finished, this, [box, settings, model] {
        if (settings && box->clickedButton() == settings)
            openSystemSettings();
        if (model)
            model->setProblem(std::nullopt);
    });
    m_alert = box;
    box->open();
}

} // namespace fq
