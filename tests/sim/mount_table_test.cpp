/*
 * Parses a hand-written mountinfo table with sim::parse_mount_table, checking which lines are kept
 * and how octal escapes in paths and sources decode. It also checks that this process's own live
 * table is not empty.
 */
#include <QtTest>

#include "sim/mount_table.h"

class MountTableTest : public QObject {
    Q_OBJECT

private slots:
    void readsMountPointsAndSources();
};

void MountTableTest::readsMountPointsAndSources()
{
    const std::string text =
            "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
            "36 22 0:45 / /media/my\\040stick rw,nosuid shared:20 master:3 - vfat /dev/sdb1 rw\n"
            "40 22 0:50 / /run/n64 rw,nosuid - fuse.n64sim N64\\134READER rw\n"
            "garbage line\n"
            "41 22 0:51 / /no/separator rw\n";
    const std::vector<sim::MountPoint> mounts = sim::parse_mount_table(text);
    // Three of the five lines remain, because the garbage line and the line without a " - "
    // separator are dropped. Below, \040 decodes to a space and \134 to a backslash.
    QCOMPARE(mounts.size(), size_t(3));
    QCOMPARE(QString::fromStdString(mounts[0].path), QString("/"));
    QCOMPARE(QString::fromStdString(mounts[1].path), QString("/media/my stick"));
    QCOMPARE(QString::fromStdString(mounts[1].source), QString("/dev/sdb1"));
    QCOMPARE(QString::fromStdString(mounts[2].source), QString("N64\\READER"));
    QVERIFY(!sim::current_mounts().empty()); // this process sees at least its root
}

QTEST_GUILESS_MAIN(MountTableTest)
#include "mount_table_test.moc"
