// Qt's own dialogs in the user's language: the open and folder dialogs of the window, opened
// with its buttons, under the locale the test runs in (LANG, set by tests/CMakeLists.txt to
// zh_CN.UTF-8 and, in a second run, en_US.UTF-8), after the translations main() installs,
// installed here the same way (tst_startup sees the built program load them).
#include "testkit.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLocale>

using namespace testkit;

class TestTranslations : public QObject, testkit::WindowInFolder {
    Q_OBJECT

  private slots:
    void initTestCase() {
        chinese = qgetenv("LANG") == "zh_CN.UTF-8";
        QVERIFY2(chinese || qgetenv("LANG") == "en_US.UTF-8",
                 "LANG must be zh_CN.UTF-8 or en_US.UTF-8");
        QCOMPARE(QLocale::system().name(),
                 chinese ? QStringLiteral("zh_CN") : QStringLiteral("en_US"));
        const bool installed = install_toolkit_translations(*QCoreApplication::instance());
        if (chinese)
            QVERIFY2(installed, "Qt's Chinese translations (qttranslations5-l10n) are missing");
    }
    void init() { open_window(); }
    void cleanup() { close_window(); }

    // What the dialog's buttons and its labels read.
    void dialogs_speak_the_system_language_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QStringList>("chinese_texts");
        QTest::addColumn<QStringList>("english_texts");
        QTest::newRow("打开文件") << "btn_open"
                                  << QStringList{"打开(&O)", "取消", "查找范围：", "文件名称(&N)：",
                                                 "文件类型："}
                                  << QStringList{"&Open", "Cancel",
                                                 "Look in:", "File &name:", "Files of type:"};
        QTest::newRow("输出目录") << "btn_output"
                                  << QStringList{"选择(&C)", "取消", "查找范围：", "目录：",
                                                 "文件类型："}
                                  << QStringList{"&Choose", "Cancel",
                                                 "Look in:", "Directory:", "Files of type:"};
    }
    void dialogs_speak_the_system_language() {
        QFETCH(QString, button);
        QFETCH(QStringList, chinese_texts);
        QFETCH(QStringList, english_texts);
        QStringList texts;
        when_file_dialog_opens([&](QFileDialog* dialog) {
            auto* box = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
            if (box)
                for (QAbstractButton* shown : box->buttons())
                    texts << shown->text();
            for (const char* label : {"lookInLabel", "fileNameLabel", "fileTypeLabel"})
                if (auto* shown = dialog->findChild<QLabel*>(QLatin1String(label)))
                    texts << shown->text();
            cancel_dialog(dialog);
        });
        QTest::mouseClick(window->findChild<QPushButton*>(button), Qt::LeftButton);
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QCOMPARE(texts, chinese ? chinese_texts : english_texts);
    }

  private:
    bool chinese = false;
};

QTEST_MAIN(TestTranslations)
#include "tst_translations.moc"
