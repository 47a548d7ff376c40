"""Finding every version of a lost file with the real application, the stand-in engine
and service, read through the accessibility tree: a job whose revisions are 3, 7 and
12, where 3 and 12 hold docs/report.txt; "report*" lists 12 and then 3, not 7, and the
version of revision 3 restored into another folder is the file as it was, byte for
byte."""

import os
import subprocess
import unittest

import app_session as s
import standin_services

REPORT_3 = b"first report\n" + bytes(range(256)) * 8
REPORT_12 = b"the report, much later\n"
KEPT = {3, 7, 12}


class FindVersionsTest(unittest.TestCase):
    def setUp(self):
        self.storage = self.enterContext(standin_services.temporary_folder("meridox-storage."))
        sink = self.enterContext(standin_services.smtp_sink())
        service = self.enterContext(standin_services.account_service(
            [dict(user="finder", password="finder pw", storage=self.storage, quota=10**9,
                  smtp_host="127.0.0.1", smtp_port=sink.port)]))
        self.profile = s.AppProfile()
        self.addCleanup(self.profile.close)
        self.profile.use_built_resources()
        self.repository = os.path.join(self.profile.root, "Work")
        self.write("docs/notes.txt", b"notes\n")
        self.profile.write_preferences({"Jobs": "1", "Job1.Name": "Work", "Job1.Repository": self.repository})
        self.profile.store_sign_in(service, "finder", "finder pw")

    def write(self, name, data):
        path = os.path.join(self.repository, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)

    def engine_backup(self):
        """One more revision, made by the engine itself in the job's folder (set up for
        the account's storage by the application's first backup)."""
        engine = os.path.join(self.profile.resources, s.ENGINE_NAME)
        result = subprocess.run([engine, "-background", "-log", "backup", "-stats"], cwd=self.repository,
                                env=self.profile.environment(), capture_output=True, timeout=120)
        self.assertEqual(result.returncode, 0, result.stdout.decode(errors="replace")[-2000:])

    def make_revisions(self):
        """Revisions 2 to 12 after the application's revision 1; the report exists for
        revision 3 and again, changed, for revision 12. Then every revision but 3, 7 and
        12 is removed from the storage, as a prune would."""
        self.engine_backup()                                   # 2
        self.write("docs/report.txt", REPORT_3)
        self.engine_backup()                                   # 3
        os.remove(os.path.join(self.repository, "docs/report.txt"))
        for revision in range(4, 12):
            self.write("docs/notes.txt", b"notes of revision %d\n" % revision)
            self.engine_backup()                               # 4 to 11
        self.write("docs/report.txt", REPORT_12)
        self.engine_backup()                                   # 12
        snapshots = os.path.join(self.storage, "snapshots")
        [snapshot] = os.listdir(snapshots)
        folder = os.path.join(snapshots, snapshot)
        self.assertEqual(sorted(int(n) for n in os.listdir(folder)), list(range(1, 13)))
        for name in os.listdir(folder):
            if int(name) not in KEPT:
                os.remove(os.path.join(folder, name))

    def versions(self, table):
        rows = table.queryTable()
        return [[rows.getAccessibleAt(row, column).name for column in range(rows.nColumns)]
                for row in range(rows.nRows)]

    def test_report_is_found_in_revisions_12_and_3_and_restored_exactly(self):
        process, app, _, restore_button = s.start_and_back_up_once(self.profile)
        self.make_revisions()

        s.mouse_click(restore_button)
        dialog = s.top_level(app, "frame", "Restore", timeout=60)
        section = s.wait_for(lambda: next(iter(s.find_all(
            dialog, lambda n: n.name == "Find in all revisions" and n.getRoleName() not in ("text", "label"),
            limit=1)), None), what="the section Find in all revisions")
        field = s.find_one(section, role="text", name="Find in all revisions")
        s.set_text(field, "report*")
        s.click(s.find_one(section, role="push button", name="Find"))

        table = s.table(section, "Versions")
        s.wait_for(lambda: len(self.versions(table)) == 2, timeout=120, what="two versions found")
        found = self.versions(table)
        self.assertEqual([row[0] for row in found], ["12", "3"], found)
        self.assertEqual([row[2] for row in found], ["docs/report.txt"] * 2, found)
        self.assertEqual([row[3] for row in found], [str(len(REPORT_12)), str(len(REPORT_3))], found)
        self.assertEqual([row[5] for row in found], ["changed", "new"], found)
        s.find_one(section, role="label", name="2 versions in 2 revisions")
        s.screenshot_window(process.pid, "Restore", "find-versions")
        # The listings are kept for the next search.
        s.wait_for(lambda: os.listdir(os.path.join(self.profile.cache, "meridox", "versions")),
                   what="the cache file written")

        target = os.path.join(self.profile.root, "Recovered")
        os.makedirs(target)
        table.queryTable().addRowSelection(1)
        restore = s.find_one(section, role="push button", name="Restore to Folder\u2026")
        s.wait_for(lambda: s.is_enabled(restore), what="Restore to Folder… enabled for the selected version")
        s.mouse_click(restore)
        s.choose_folder(app, process.pid, "Choose the folder to restore copies into", target)
        copy = os.path.join(target, "report.txt")
        s.wait_for(lambda: os.path.exists(copy), timeout=120, what="the version of revision 3 restored")
        with open(copy, "rb") as f:
            self.assertEqual(f.read(), REPORT_3)
        self.assertEqual(os.listdir(target), ["report.txt"])
        self.assertIsNone(process.poll())


if __name__ == "__main__":
    unittest.main()
