#pragma once

#include <string>
#include <vector>

// Installs the update that the background update left in data/update, before
// the application library is loaded. Every downloaded copy is checked against
// its MD5 first; then the previous copies are kept in data/backup, the new ones
// are staged beside their targets and renamed over them, so each path always
// holds a whole old or a whole new file. A journal in the update folder lets
// the next start finish or undo an installation that was interrupted; any
// failure undoes what was done and leaves the update pending. Copies are hard
// links where the file system allows, so a downloaded copy takes the
// permission bits of the file it replaces.
//
// The caller must hold the instance lock exclusively (no instance running).
// Messages go to standard error; nothing here throws.
class KaUpdateInstaller
{
public:
    enum class Outcome
    {
        NothingPending, // no manifest, or the downloads are not finished
        NotInstalled,   // the update does not verify; nothing was changed
        Installed,
        RolledBack,     // a step failed; the program folder is as before, the update pending
        RollbackFailed, // undoing failed; the journal stays for the next start
    };

    explicit KaUpdateInstaller(const std::string& programDir);

    // True when a manifest or a journal waits in the update folder (a quick
    // check that needs no lock).
    bool hasPendingWork() const;
    Outcome run();

    static const char* manifestName() { return "update.bin"; }
    static const char* journalName() { return "update.journal"; }

private:
    struct Item
    {
        std::string name;    // relative to the program folder
        bool hadOld = false; // something (not a folder) was at the target
        int mode = -1;       // permission bits the new file takes, or -1
    };
    enum class Phase
    {
        Staging,   // program folder untouched; backups and staged copies being made
        Replacing, // every new copy staged and synced; renames under way
        RollingBack,
    };

    Outcome recover();
    Outcome install();
    bool verify(const std::vector<std::string>& names, const std::vector<std::string>& digests);
    bool prepareBackupFolder();
    bool makeBackups();
    bool stageNewCopies();
    bool replaceTargets();
    Outcome finish();
    Outcome rollBack();
    void removeStagedCopies();

    bool writeJournal(Phase phase);
    bool readJournal(Phase& phase);

    std::string target(const Item& item) const { return m_programDir + '/' + item.name; }
    std::string download(const Item& item) const { return m_updateDir + '/' + item.name; }
    std::string backup(const Item& item) const { return m_backupDir + '/' + item.name; }

    std::string m_programDir;
    std::string m_updateDir;
    std::string m_backupDir;
    std::vector<Item> m_items;
    std::vector<std::string> m_createdFolders; // relative, in creation order
};
