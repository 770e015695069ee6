#include "common/core/ShortDate.h"
#include "greetings/core/GreetingRun.h"
#include "hostmail/HostError.h"
#include "hostmail/mime/MimeMessage.h"
#include "hostmail/model/Application.h"

#include "support/Eventually.h"
#include "support/Golden.h"
#include "support/ProgramTexts.h"
#include "support/RecordingPrompter.h"
#include "support/TempStore.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace greetings;
using hostmail::mime::headerText;

namespace {

const QDate kToday(2026, 3, 10);

struct GreetingFixture {
    TempStore store;
    RecordingPrompter prompter;
    QList<int> progress;
    int hostOpened = 0;
    bool hostFails = false;
    GreetingSettings settings;
    templates::TemplateDocument birthday{QStringLiteral("<html><body><p>Happy day!</p></body></html>")};
    templates::TemplateDocument anniversary{QStringLiteral("<HTML><BODY><p>Congratulations</p></BODY></HTML>")};

    GreetingFixture() { settings.saveDraft = true; }
    int go()
    {
        GreetingRun run(
            [this]() -> std::unique_ptr<hostmail::Application> {
                ++hostOpened;
                prompter.boxes.append({false, "host", "opened", common::MessageIcon::None});
                if (hostFails)
                    throw hostmail::HostError("down");
                return std::make_unique<hostmail::Application>(store.paths);
            },
            prompter, [this](int v) { progress.append(v); });
        return run.run(settings, birthday, anniversary, kToday);
    }
    QByteArray draft(int i) const { return store.read(store.drafts().at(i)); }
};

QString bodyOf(const QByteArray &message)
{
    return hostmail::mime::bodyText(message);
}

} // namespace

TEST(GreetingRun, NoToTheQuestionTouchesNothing)
{
    GreetingFixture r;
    r.store.addCard("a.vcf", card("Anna", "Berg", "BDAY:1985-03-14\r\n", "anna@example.org"));
    r.prompter.answers = {false};
    EXPECT_EQ(r.go(), 0);
    EXPECT_EQ(r.hostOpened, 0);
    EXPECT_EQ(r.progress, QList<int>{0});
    EXPECT_EQ(r.prompter.texts(), QStringList{texts::greetingConfirm});
    EXPECT_TRUE(r.store.drafts().isEmpty());
}

TEST(GreetingRun, WhenNothingIsMadeTheMessageSaysWhy)
{
    GreetingFixture empty;
    EXPECT_EQ(empty.go(), 0);
    EXPECT_EQ(empty.progress, QList<int>({0, 100}));
    EXPECT_EQ(empty.prompter.texts().last(),
              "No greetings were made: no contacts found in " + empty.store.paths.contacts + ".");
    EXPECT_EQ(empty.prompter.boxes.last().icon, common::MessageIcon::Information);

    GreetingFixture down;
    down.hostFails = true;
    EXPECT_EQ(down.go(), 0);
    EXPECT_EQ(down.progress, QList<int>({0, 100}));
    EXPECT_EQ(down.prompter.texts().last(), "No greetings were made: the mail store cannot be opened (down).");
    EXPECT_EQ(down.prompter.boxes.last().icon, common::MessageIcon::Exclamation);

    GreetingFixture quiet; // contacts, but no occasion in the window and one without an address
    quiet.store.addCard("a.vcf", card("Anna", "Berg", "BDAY:1985-07-14\r\n", "anna@example.org"));
    EXPECT_EQ(quiet.go(), 0);
    EXPECT_EQ(quiet.prompter.texts().last(),
              "No greetings were made: no birthday or anniversary between 10 Mar 2026 and 31 Mar 2026.");
    quiet.store.addCard("b.vcf", card("Carl", "Dahl", "BDAY:1970-03-20\r\n", "two@a, b@c"));
    EXPECT_EQ(quiet.go(), 0);
    EXPECT_EQ(quiet.prompter.texts().last(),
              "No greetings were made: none of the birthdays and anniversaries between 10 Mar 2026 and 31 Mar 2026 "
              "could be greeted.\n\nSkipped, no e-mail address (1): Carl Dahl.");
}

TEST(GreetingRun, TheMessageCountsTheGreetingsAndNamesWhereTheyWait)
{
    GreetingFixture r;
    r.settings.saveDraft = false;
    r.store.addCard("a.vcf", card("Anna", "Berg", "BDAY:1985-03-14\r\nANNIVERSARY:2001-03-10\r\n", "anna@x.org"));
    r.store.addCard("b.vcf", card("Bo", "Ek", "BDAY:1990-03-14\r\n", "bo@x.org"));
    // Both occasions in the window and no address: named once.
    r.store.addCard("c.vcf", card("Cy", "Fors", "BDAY:1990-03-12\r\nANNIVERSARY:2015-03-20\r\n", ""));
    r.store.write(r.store.paths.contacts + "/d.vcf", "");
    QFile::setPermissions(r.store.paths.contacts + "/d.vcf", QFileDevice::Permissions());
    EXPECT_EQ(r.go(), 3);
    const QString outbox = r.store.paths.outbox();
    QString expected = "All birthday & anniversary emails have been generated.\n\n"
                       "1 greeting in the Outbox (" +
                       outbox +
                       "), to leave now.\n"
                       "2 greetings in the Outbox (" +
                       outbox +
                       "), to leave on 14 Mar 2026.\n"
                       "Skipped, no e-mail address (1): Cy Fors.";
    if (::geteuid() != 0) // root reads any file
        expected += "\nSkipped, unreadable contact file (1): " + r.store.paths.contacts + "/d.vcf (Permission denied).";
    EXPECT_EQ(r.prompter.texts().last(), expected);
}

TEST(GreetingRun, HelpShowsTwoAdviceBoxesBeforeTheHostIsOpened)
{
    GreetingFixture r;
    r.settings.helpNeeded = true;
    r.go();
    EXPECT_EQ(r.prompter.texts(),
              QStringList({texts::greetingConfirm, texts::adviceOne, texts::adviceTwo, "opened",
                           "No greetings were made: no contacts found in " + r.store.paths.contacts + "."}));
}

TEST(GreetingRun, ComposesEachQualifyingOccasionAsADraft)
{
    GreetingFixture r;
    r.settings.cc = "cc@example.org";
    r.settings.bcc = "bcc@example.org";
    r.settings.children = true;
    r.settings.dayPrior = true;
    r.store.addCard("1.vcf",
                    card("Anna", "Berg", "BDAY:1985-03-14\r\nEMAIL:anna2@example.org\r\nEMAIL:anna3@example.org\r\n",
                         "anna@example.org"));
    r.store.addCard("2.vcf", "BEGIN:VCARD\r\nVERSION:4.0\r\nKIND:group\r\nFN:Family\r\nEND:VCARD\r\n");
    r.store.addCard("3.vcf",
                    card("Tom", "Lind",
                         "BDAY:1970-03-20\r\nX-ANNIVERSARY:2000-03-25\r\nX-SPOUSE:Lisa\r\nX-CHILDREN:Sam, Mia\r\n",
                         "tom@example.org"));
    r.store.addCard("4.vcf", card("Old", "One", "BDAY:1900-03-20\r\n", "old@example.org"));
    r.store.addCard("5.vcf", card("Past", "Day", "BDAY:1980-03-09\r\n", "past@example.org"));
    r.store.addCard("6.vcf",
                    "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Two;Only;;;\r\nEMAIL:\r\nBDAY:1980-03-15\r\nEND:VCARD\r\n");

    EXPECT_EQ(r.go(), 3);
    ASSERT_EQ(r.store.drafts().size(), 3);
    EXPECT_EQ(r.progress, QList<int>({0, 5, 10, 15, 100}));

    const QByteArray anna = r.draft(0);
    EXPECT_TRUE(matchesGolden(stableMessage(anna), "greeting-birthday.eml.ref"));
    EXPECT_EQ(headerText(anna, "To"), "anna@example.org, anna2@example.org, anna3@example.org");
    EXPECT_EQ(headerText(anna, "Cc"), "cc@example.org");
    EXPECT_EQ(headerText(anna, "Bcc"), "bcc@example.org");
    EXPECT_EQ(headerText(anna, "Subject"), "Happy Birthday ! - " + common::dateText(QDate(2026, 3, 14)));
    EXPECT_EQ(hostmail::mime::deferredDelivery(anna), QDateTime(QDate(2026, 3, 13), QTime(0, 0)));
    EXPECT_EQ(bodyOf(anna), "<html><BODY>Dear Anna,<p>Happy day!</p></body></html>");

    const QByteArray tomBirthday = r.draft(1);
    EXPECT_TRUE(headerText(tomBirthday, "Subject").startsWith("Happy Birthday !"));
    EXPECT_EQ(bodyOf(tomBirthday), "<html><BODY>Dear Tom,<p>Happy day!</p>PS: Lots of love to Sam, Mia</BODY></html>");
    const QByteArray tomAnniversary = r.draft(2);
    EXPECT_EQ(headerText(tomAnniversary, "Subject"), "Happy Anniversary ! - " + common::dateText(QDate(2026, 3, 25)));
    EXPECT_EQ(bodyOf(tomAnniversary),
              "<HTML><BODY>Dear Tom and Lisa,<p>Congratulations</p>PS: Lots of love to Sam, Mia</BODY></HTML>");
}

TEST(GreetingRun, ProgressStopsAtSixtyUntilTheEnd)
{
    GreetingFixture r;
    for (int i = 0; i < 13; ++i)
        r.store.addCard(QString("c%1.vcf").arg(i, 2, 10, QChar('0')),
                        card("N", QString::number(i), "BDAY:1980-03-20\r\n", "n@example.org"));
    EXPECT_EQ(r.go(), 13);
    EXPECT_EQ(r.progress.mid(11), QList<int>({55, 60, 60, 100}));
}

TEST(GreetingRun, ContactValuesAreEscapedInTheBody)
{
    GreetingFixture r;
    r.store.addCard("1.vcf",
                    card("Tom & <b>", "Lind", "X-ANNIVERSARY:2000-03-25\r\nX-SPOUSE:Lisa <3\r\n", "tom@example.org"));
    r.settings.anniversary.salutationStd = "Dear <i>";
    r.go();
    EXPECT_EQ(bodyOf(r.draft(0)),
              "<HTML><BODY>Dear <i> Tom &amp; &lt;b&gt; and Lisa &lt;3,<p>Congratulations</p></BODY></HTML>");
}

TEST(GreetingRun, AttachesTemplatePicturesOnlyAndSkipsWhatIsMissing)
{
    GreetingFixture r;
    const QString png = r.store.dir.path() + "/cake.png";
    r.store.write(
        png, QByteArray::fromBase64(
                 "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg=="));
    const QString key = r.store.dir.path() + "/id_rsa";
    r.store.write(key, "-----BEGIN OPENSSH PRIVATE KEY-----\nsecret\n");
    const QString png2 = r.store.dir.path() + "/CAKE.png";
    r.store.write(png2, r.store.read(png));
    QString images;
    for (const QString &src : {QUrl::fromLocalFile(png).toString(), QUrl::fromLocalFile(png).toString(),
                               QUrl::fromLocalFile(key).toString(), QStringLiteral("https://example.org/web.png"),
                               QUrl::fromLocalFile(r.store.dir.path() + "/gone.png").toString()})
        images += "<img src=\"" + src + "\">";
    r.birthday.html = "<html><body><p>Happy day!</p>" + images + "</body></html>";
    r.settings.birthday.attachmentPath = r.store.dir.path() + "/missing.pdf";
    r.store.addCard("1.vcf", card("Anna", "Berg", "BDAY:1985-03-14\r\n", "anna@example.org"));
    EXPECT_EQ(r.go(), 1);
    const QByteArray m = r.draft(0);
    EXPECT_EQ(m.count("filename=cake.png"), 1);
    EXPECT_FALSE(m.contains("id_rsa"));
    EXPECT_FALSE(m.contains("secret"));
}

TEST(GreetingRun, SendQueuesAndStartsTheDeliveryAgentOnceWithoutWaitingForIt)
{
    GreetingFixture r;
    r.settings.saveDraft = false;
    // An agent that takes its time: the run must not wait for it.
    const QString agent = r.store.dir.path() + "/agent.sh";
    r.store.write(agent, "#!/bin/sh\nsleep 6\necho \"$@\" >> \"$(dirname \"$0\")/agent.txt\"\n");
    QFile::setPermissions(agent, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    r.store.paths.deliveryAgent = agent;
    for (int i = 0; i < 3; ++i)
        r.store.addCard(QString("%1.vcf").arg(i),
                        card("Anna", QString::number(i), "BDAY:1985-03-14\r\n", "anna@example.org"));
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(r.go(), 3);
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_TRUE(r.store.drafts().isEmpty());
    EXPECT_EQ(r.store.outbox().size(), 3); // due on the 14th: the agent delivers then
    const QString started = r.store.dir.path() + "/agent.txt";
    ASSERT_TRUE(eventually([&] { return holdsAWholeLine(started); }, 20000));
    QThread::msleep(300);
    const QList<QByteArray> runs = r.store.read(started).trimmed().split('\n');
    ASSERT_EQ(runs.size(), 1); // once per run, not once per message
    EXPECT_TRUE(runs.first().contains(("--mail " + r.store.paths.mail).toUtf8())) << runs.first().constData();

    GreetingFixture drafts; // saving drafts sends nothing and starts no agent
    const QString quickAgent = r.store.dir.path() + "/quick-agent.sh";
    r.store.write(quickAgent, "#!/bin/sh\necho \"$@\" >> \"$(dirname \"$0\")/agent.txt\"\n");
    QFile::setPermissions(quickAgent, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    drafts.store.paths.deliveryAgent = quickAgent;
    drafts.store.addCard("1.vcf", card("Anna", "Berg", "BDAY:1985-03-14\r\n", "anna@example.org"));
    EXPECT_EQ(drafts.go(), 1);
    QThread::msleep(1500);
    EXPECT_EQ(r.store.read(started).trimmed().split('\n').size(), 1);
}

TEST(GreetingRun, BackgroundAndCssPicturesTravelInsideAndOtherLocalFilesAreNamed)
{
    GreetingFixture r;
    const QByteArray png = QByteArray::fromBase64(
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==");
    const QString bg = r.store.dir.path() + "/bg.png", cell = r.store.dir.path() + "/cell.png";
    r.store.write(bg, png);
    r.store.write(cell, png);
    r.birthday.html = "<html><body style=\"background: url('" + QUrl::fromLocalFile(bg).toString() +
                      "')\"><table background=\"" + cell +
                      "\"><tr><td>Happy day!</td></tr></table>"
                      "<video poster=\"/home/me/film.jpg\"></video></body></html>";
    r.store.addCard("a.vcf", card("Anna", "Berg", "BDAY:1985-03-14\r\n", "anna@example.org"));
    EXPECT_EQ(r.go(), 1);
    const QByteArray m = r.draft(0);
    EXPECT_FALSE(m.contains(r.store.dir.path().toUtf8()));
    EXPECT_FALSE(m.contains("/home/me"));
    EXPECT_EQ(m.count("Content-Id: <picture"), 2);
    const QString body = bodyOf(m);
    EXPECT_TRUE(body.contains("background: url(cid:picture")) << body.toStdString();
    EXPECT_TRUE(body.contains("<table background=\"cid:picture")) << body.toStdString();
    EXPECT_TRUE(r.prompter.texts().last().endsWith(
        "\nLeft out of the birthday greetings: /home/me/film.jpg (video poster), a local file that is never mailed."))
        << r.prompter.texts().last().toStdString();
}

TEST(GreetingRun, ATemplateWithoutAPlainBodyTagGoesWithoutSalutationAndTheClosingMessageSaysSo)
{
    GreetingFixture r;
    r.store.addCard("a.vcf", card("Anna", "Berg", "BDAY:1985-03-14\r\n", "anna@example.org"));
    r.store.addCard("t.vcf", card("Tom", "Lind", "X-ANNIVERSARY:2001-03-15\r\n", "tom@example.org"));
    r.birthday = {"<html><head><title>t</title></head><body bgcolor=\"#ffeecc\"><p>Dear friend</p></body>"
                  "</html>"};
    ASSERT_EQ(r.go(), 2);
    EXPECT_TRUE(bodyOf(r.draft(0)).contains("<body bgcolor=\"#ffeecc\"><p>Dear friend</p>"))
        << bodyOf(r.draft(0)).toStdString();
    EXPECT_FALSE(bodyOf(r.draft(0)).contains("<body bgcolor=\"#ffeecc\">Dear Anna,"));
    EXPECT_TRUE(bodyOf(r.draft(1)).contains("<BODY>Dear Tom"));
    EXPECT_TRUE(r.prompter.texts().last().contains(
        "The birthday greetings carry no salutation: the template has no plain <BODY> tag to put it after (a body tag "
        "with attributes gets none)."))
        << r.prompter.texts().last().toStdString();
    EXPECT_FALSE(r.prompter.texts().last().contains("anniversary greetings carry no salutation"));
}
