#pragma once
// Our stand-in for WDL's private-profile (INI) functions, with the semantics of the Windows calls:
// "[section]" lines open sections, "key=value" lines follow, names match without regard to case,
// values are trimmed. A missing file, section or key gives the default.
//
// The parsed file is kept in memory and parsed again only when it changed on disk, so reading every
// setting costs one parse however large the file is; lookups do not grow with it either. Only a
// regular file is read (a named pipe there is refused at once, never waited for).
//
// Writes rewrite the whole file safely for a file that several instances and processes share: the
// process serialises its callers, a lock file ("." + name + ".lock") serialises processes around the
// read-modify-write, the new text goes to "." + name + ".new" in the same folder and is renamed over
// the file only after a complete, checked write. Both are our own files: created exclusively, never
// through a link. A file that is a link to an existing file is written through to that file (the
// link stays). Results are truthful: false when anything failed, and a file that exists but cannot
// be read is never rewritten (that would lose every other setting in it).

// Copies the value (or def) into buf, cut to size - 1 characters and terminated; returns its length.
int GetPrivateProfileString(const char* section, const char* key, const char* def, char* buf,
                            int size, const char* file);
int GetPrivateProfileInt(const char* section, const char* key, int def, const char* file);
// Sets one key (adding the section when needed); a null value removes the key.
bool WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const char* file);
// With "" (or null) as the text, removes every key of the section (the section line stays).
bool WritePrivateProfileSection(const char* section, const char* text, const char* file);

// Collects every write to one file made on this thread while it lives and writes the file once at
// the end (saving the whole MIDI map must not rewrite the file once per key). commit() writes now
// and tells whether it worked; the destructor commits what is left.
class WDL_PrivateProfileBatch {
 public:
  explicit WDL_PrivateProfileBatch(const char* file);
  ~WDL_PrivateProfileBatch();
  bool commit();
  WDL_PrivateProfileBatch(const WDL_PrivateProfileBatch&) = delete;
  WDL_PrivateProfileBatch& operator=(const WDL_PrivateProfileBatch&) = delete;

 private:
  bool mOpen = false;
};
