/*
 * Puts several acquisitions into one HDF5 file. The single-acquisition writer makes a file for
 * each in a scratch directory, and the root group of that file is copied into a group of the
 * combined one. Only the closed, complete file is renamed onto the target, so an earlier failure
 * leaves the target as it was. Cleaning up is left to scopes: handles close and scratch files go
 * on each way out.
 */
#include "hdf5_series.h"

#include <hdf5.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// An HDF5 handle closed with its own function at the end of the scope.
class CHandle {
 public:
  // HDF5 reports failure with a negative identifier; such a one is kept for Valid to tell, but
  // never closed.
  CHandle(hid_t id, herr_t (*close)(hid_t)) : m_id(id), m_close(close) {}
  ~CHandle() {
    if (m_id >= 0) m_close(m_id);
  }
  // A copy would close the same identifier twice.
  CHandle(const CHandle&) = delete;
  CHandle& operator=(const CHandle&) = delete;
  operator hid_t() const { return m_id; }
  bool Valid() const { return m_id >= 0; }

 private:
  hid_t m_id;
  herr_t (*m_close)(hid_t);
};

bool StringAttribute(hid_t object, const char* name, const std::string& value) {
  CHandle type(H5Tcopy(H5T_C_S1), H5Tclose);
  // HDF5 allows no string type of size 0, so an empty value is stored as a single null byte.
  // Otherwise the size is the exact length, without a terminator: "AB" takes 2.
  if (!type.Valid() || H5Tset_size(type, value.empty() ? 1 : value.size()) < 0) return false;
  CHandle space(H5Screate(H5S_SCALAR), H5Sclose);
  CHandle attr(H5Acreate2(object, name, type, space, H5P_DEFAULT, H5P_DEFAULT), H5Aclose);
  const char empty = '\0';
  return attr.Valid() && H5Awrite(attr, type, value.empty() ? &empty : value.data()) >= 0;
}

bool CountAttribute(hid_t object, const char* name, int64_t value) {
  CHandle space(H5Screate(H5S_SCALAR), H5Sclose);
  CHandle attr(H5Acreate2(object, name, H5T_STD_I64LE, space, H5P_DEFAULT, H5P_DEFAULT), H5Aclose);
  return attr.Valid() && H5Awrite(attr, H5T_NATIVE_INT64, &value) >= 0;
}

// A directory beside the target, removed with what is in it.
class CScratch {
 public:
  explicit CScratch(const std::string& target) {
    // The directory lies beside the target so that the final rename need not cross file systems.
    // "/data/x.h5" gives "/data", "/x.h5" keeps "/", and a bare name gives ".".
    const size_t slash = target.rfind('/');
    m_dir = (slash == std::string::npos ? std::string(".") : target.substr(0, slash == 0 ? 1 : slash)) +
            "/.ztq3071-cli-XXXXXX";
    if (!mkdtemp(m_dir.data())) m_dir.clear();
  }
  ~CScratch() {
    // The files go first, as rmdir removes only an empty directory. After a successful rename
    // combined.h5 is no longer here and its unlink has no effect.
    for (const std::string& f : m_files) ::unlink(f.c_str());
    if (!m_dir.empty()) ::rmdir(m_dir.c_str());
  }
  bool Valid() const { return !m_dir.empty(); }
  std::string File(const std::string& name) {
    // Noted before the file exists, so a half-written one is removed too.
    m_files.push_back(m_dir + "/" + name);
    return m_files.back();
  }

 private:
  std::string m_dir;
  std::vector<std::string> m_files;
};

}  // namespace

CWriteResult WriteWaveformsHdf5Series(const std::string& path, const std::vector<CSavedAcquisition>& acquisitions) {
  CWriteResult result;
  if (acquisitions.empty()) {
    result.error = "there are no acquisitions to save";
    return result;
  }
  CScratch scratch(path);
  if (!scratch.Valid()) {
    result.error = std::string("a scratch directory beside it: ") + std::strerror(errno);
    return result;
  }
  // Each acquisition as the writer writes it alone, then copied into its group.
  const std::string combined = scratch.File("combined.h5");
  {
    H5E_auto2_t func = nullptr;
    void* data = nullptr;
    H5Eget_auto2(H5E_DEFAULT, &func, &data);
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    // Declared before the file handle and so destroyed after it: HDF5's own error printing stays
    // off until the file is closed.
    struct RestoreErrors {
      H5E_auto2_t func;
      void* data;
      ~RestoreErrors() { H5Eset_auto2(H5E_DEFAULT, func, data); }
    } restore{func, data};

    CHandle file(H5Fcreate(combined.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT), H5Fclose);
    if (!file.Valid() || !StringAttribute(file, "instrument", acquisitions.front().identity) ||
        !StringAttribute(file, "resource", acquisitions.front().resource) ||
        !CountAttribute(file, "acquisitions", static_cast<int64_t>(acquisitions.size()))) {
      result.error = "the HDF5 library could not make the file";
      return result;
    }
    for (size_t k = 0; k < acquisitions.size(); ++k) {
      const std::string name = "acquisition" + std::to_string(k + 1);
      const std::string single = scratch.File(name + ".h5");
      const CWriteResult one = WriteWaveformsHdf5(single, acquisitions[k]);
      if (!one) return one;
      CHandle source(H5Fopen(single.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT), H5Fclose);
      // "." is the root group of the single file; its attributes are copied along with its channel
      // groups.
      if (!source.Valid() || H5Ocopy(source, ".", file, name.c_str(), H5P_DEFAULT, H5P_DEFAULT) < 0) {
        result.error = "the HDF5 library could not copy " + name;
        return result;
      }
    }
    // Flushed explicitly because CHandle drops the result of closing, and a write error would go
    // unnoticed there.
    if (H5Fflush(file, H5F_SCOPE_GLOBAL) < 0) {
      result.error = "the HDF5 library could not flush the file";
      return result;
    }
  }
  // Whole or not at all: renamed into place once complete.
  if (std::rename(combined.c_str(), path.c_str()) != 0) {
    result.error = std::strerror(errno);
    return result;
  }
  result.written = true;
  return result;
}
