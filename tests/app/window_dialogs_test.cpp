// The real dialogs behind the window's seam. Every other GUI test answers through the seam; these
// answer the dialog itself, each within a deadline after which it is closed and the case fails.

#include <QtTest>

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <functional>

#include "app/window_dialogs.h"

namespace {

constexpr int kDeadlineMs = 20000;

// Acts on the first modal dialog that opens; one still open at the deadline is closed, so that
// the case ends either way.
class ModalAnswer : public QObject {
public:
    explicit ModalAnswer(std::function<void(QWidget *)> act) : act_(std::move(act))
    {
        deadline_.start();
        poll_.setInterval(10);
        connect(&poll_, &QTimer::timeout, this, [this] { look(); });
        poll_.start();
    }
    bool answered() const { return answered_; }

private:
    void look()
    {
        QWidget *const modal = QApplication::activeModalWidget();
        if (modal && !answered_) {
            answered_ = true;
            act_(modal);
        } else if (modal && deadline_.hasExpired(kDeadlineMs)) {
            modal->close();
        }
        if (answered_ && !QApplication::activeModalWidget())
            poll_.stop();
    }

    std::function<void(QWidget *)> act_;
    QTimer poll_;
    QElapsedTimer deadline_;
    bool answered_ = false;
};

QPushButton *buttonNamed(QWidget *box, const QString &text)
{
    for (QPushButton *button : box->findChildren<QPushButton *>())
        if (button->text() == text)
            return button;
    return nullptr;
}

Question writeQuestion()
{
    Question question;
    question.title = "Dump";
    question.text = "Dump 8 MiB?";
    question.verbs = QStringList{"Dump 8 MiB", "Dump 12 MiB"};
    question.keepVerb = "Keep Waiting";
    question.preselected = 1;
    return question;
}

} // namespace

class TestWindowDialogs : public QObject {
    Q_OBJECT

private slots:
    void questionAnswersByVerb_data();
    void questionAnswersByVerb();
    void saveFileGetsTheFiltersExtension();
};

void TestWindowDialogs::questionAnswersByVerb_data()
{
    QTest::addColumn<QString>("press");   // a button's text; empty: Escape
    QTest::addColumn<int>("answer");
    QTest::newRow("first verb") << "Dump 8 MiB" << 0;
    QTest::newRow("second verb") << "Dump 12 MiB" << 1;
    QTest::newRow("keep") << "Keep Waiting" << kKeep;
    QTest::newRow("escape") << QString() << kKeep;
}

void TestWindowDialogs::questionAnswersByVerb()
{
    QFETCH(QString, press);
    QFETCH(int, answer);
    QString preselected;
    const ModalAnswer answerer([&](QWidget *modal) {
        auto *const box = qobject_cast<QMessageBox *>(modal);
        if (!box) {
            modal->close();
            return;
        }
        preselected = box->defaultButton() ? box->defaultButton()->text() : QString();
        if (press.isEmpty())
            QTest::keyClick(box, Qt::Key_Escape);
        else if (QPushButton *const button = buttonNamed(box, press))
            button->click();
        else
            box->close();
    });
    QCOMPARE(ask_question(nullptr, writeQuestion()), answer);
    QVERIFY(answerer.answered());
    QCOMPARE(preselected, QStringLiteral("Dump 12 MiB"));
}

// A name typed without an extension gets the chosen filter's, before the dialog accepts it.
void TestWindowDialogs::saveFileGetsTheFiltersExtension()
{
    QTemporaryDir dir;
    const ModalAnswer answerer([](QWidget *modal) {
        auto *const dialog = qobject_cast<QFileDialog *>(modal);
        if (!dialog) {
            modal->close();
            return;
        }
        dialog->selectFile("mine");
        QMetaObject::invokeMethod(dialog, "accept");
    });
    const FileChoice chosen =
        ask_save_file(nullptr, "Read ROM to...", dir.path(), "cart.z64",
                      {"N64 ROM, big-endian (*.z64)", "All files (*)"},
                      [](const QString &filter) {
                          return filter.startsWith("N64") ? QString(".z64") : QString(".bin");
                      });
    QVERIFY(answerer.answered());
    QCOMPARE(chosen.path, dir.filePath("mine.z64"));
    QCOMPARE(chosen.filter, QStringLiteral("N64 ROM, big-endian (*.z64)"));
}

QTEST_MAIN(TestWindowDialogs)
#include "window_dialogs_test.moc"
