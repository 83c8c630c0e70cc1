// The HDF5 writer. The HDF5 library builds the whole file in memory (its core
// driver, no backing store); the finished image then goes to disk through
// CAtomicFile, so disk errors, progress and cancelling are handled the same
// way as for CSV and the target never holds a partial file.
#include <hdf5.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "export/atomic_file.h"
#include "export/waveform_file.h"

namespace {

// An HDF5 identifier closed by its own close function.
class CHid {
 public:
  using Close = herr_t (*)(hid_t);
  CHid(hid_t id, Close close) : m_id(id), m_close(close) {}
  ~CHid() {
    if (m_id >= 0) m_close(m_id);
  }
  CHid(const CHid&) = delete;
  CHid& operator=(const CHid&) = delete;
  operator hid_t() const { return m_id; }
  bool Valid() const { return m_id >= 0; }

 private:
  hid_t m_id;
  Close m_close;
};

// The library prints its error stack by default; the writer turns it into
// its error text instead, for the duration of one write.
class CQuietErrors {
 public:
  CQuietErrors() {
    H5Eget_auto2(H5E_DEFAULT, &m_func, &m_data);
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
  }
  ~CQuietErrors() { H5Eset_auto2(H5E_DEFAULT, m_func, m_data); }
  CQuietErrors(const CQuietErrors&) = delete;
  CQuietErrors& operator=(const CQuietErrors&) = delete;

 private:
  H5E_auto2_t m_func = nullptr;
  void* m_data = nullptr;
};

// The innermost message of the library's error stack.
std::string LibraryMessage() {
  std::string message;
  H5Ewalk2(
      H5E_DEFAULT, H5E_WALK_DOWNWARD,
      [](unsigned n, const H5E_error2_t* e, void* out) -> herr_t {
        if (n == 0 && e && e->desc) *static_cast<std::string*>(out) = e->desc;
        return 0;
      },
      &message);
  return message;
}

class CHdf5Image {
 public:
  explicit CHdf5Image(std::string& error) : m_error(error) {}

  bool Fail(const std::string& what) {
    const std::string library = LibraryMessage();
    m_error = "cannot make the HDF5 file: " + what + (library.empty() ? "" : " (" + library + ")");
    return false;
  }

  bool StringAttribute(hid_t object, const char* name, const std::string& value) {
    CHid type(H5Tcopy(H5T_C_S1), H5Tclose);
    if (!type.Valid() || H5Tset_size(type, H5T_VARIABLE) < 0 || H5Tset_cset(type, H5T_CSET_UTF8) < 0)
      return Fail("string type");
    CHid space(H5Screate(H5S_SCALAR), H5Sclose);
    CHid attr(H5Acreate2(object, name, type, space, H5P_DEFAULT, H5P_DEFAULT), H5Aclose);
    const char* text = value.c_str();
    if (!attr.Valid() || H5Awrite(attr, type, &text) < 0) return Fail(std::string("attribute ") + name);
    return true;
  }

  template <typename T>
  bool NumberAttribute(hid_t object, const char* name, T value) {
    const hid_t fileType = std::is_floating_point_v<T> ? H5T_IEEE_F64LE : H5T_STD_I64LE;
    const hid_t memType = std::is_floating_point_v<T> ? H5T_NATIVE_DOUBLE : H5T_NATIVE_INT64;
    using Stored = std::conditional_t<std::is_floating_point_v<T>, double, int64_t>;
    const Stored v = static_cast<Stored>(value);
    CHid space(H5Screate(H5S_SCALAR), H5Sclose);
    CHid attr(H5Acreate2(object, name, fileType, space, H5P_DEFAULT, H5P_DEFAULT), H5Aclose);
    if (!attr.Valid() || H5Awrite(attr, memType, &v) < 0) return Fail(std::string("attribute ") + name);
    return true;
  }

  bool Channel(hid_t file, const CSavedChannel& c) {
    const std::string name = "channel" + std::to_string(c.channel);
    CHid group(H5Gcreate2(file, name.c_str(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), H5Gclose);
    if (!group.Valid()) return Fail("group " + name);
    const hsize_t dims[2] = {static_cast<hsize_t>(c.records), static_cast<hsize_t>(c.points)};
    CHid space(H5Screate_simple(2, dims, nullptr), H5Sclose);
    CHid data(H5Dcreate2(group, "readings", H5T_STD_I16LE, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT),
              H5Dclose);
    if (!data.Valid() || H5Dwrite(data, H5T_NATIVE_INT16, H5S_ALL, H5S_ALL, H5P_DEFAULT, c.readings.data()) < 0)
      return Fail("dataset " + name + "/readings");
    bool ok = NumberAttribute(group, "channel", c.channel) && StringAttribute(group, "source", c.source) &&
              NumberAttribute(group, "acquisition", c.acquisition) &&
              StringAttribute(group, "fetch_time", c.fetchTime);
    if (!ok) return false;
    if (!c.settings) return StringAttribute(group, "settings_unknown", c.unknownNote);
    const CAcquisitionSettings& s = *c.settings;
    return NumberAttribute(group, "range_v", s.range) && StringAttribute(group, "port", s.port) &&
           NumberAttribute(group, "input", s.input) && NumberAttribute(group, "impedance_ohm", s.impedance) &&
           StringAttribute(group, "filter", s.filter ? "on" : "off") &&
           NumberAttribute(group, "record_count", s.recordCount) &&
           NumberAttribute(group, "points_per_record", s.pointsPerRecord) &&
           NumberAttribute(group, "pre_arm_points", s.preArmPoints) && NumberAttribute(group, "timer1_s", s.timer1) &&
           StringAttribute(group, "trigger_source", s.triggerSource) &&
           NumberAttribute(group, "volts_per_count", s.VoltsPerCount()) &&
           NumberAttribute(group, "t0_s", s.TimeOf(0)) && NumberAttribute(group, "dt_s", s.timer1);
  }

  // One acquisition under `parent` (the file, or a group of it): the
  // instrument and the resource as its attributes, a group per channel.
  bool Acquisition(hid_t parent, const CSavedAcquisition& acq) {
    if (!StringAttribute(parent, "instrument", acq.identity) || !StringAttribute(parent, "resource", acq.resource))
      return false;
    for (const CSavedChannel& c : acq.channels)
      if (!Channel(parent, c)) return false;
    return true;
  }

  // Acquisitions 1 to K in groups "acquisitionK"; the file's attributes are
  // the first one's instrument and resource, and the count.
  bool Series(hid_t file, const std::vector<CSavedAcquisition>& acquisitions) {
    if (!StringAttribute(file, "instrument", acquisitions.front().identity) ||
        !StringAttribute(file, "resource", acquisitions.front().resource) ||
        !NumberAttribute(file, "acquisitions", acquisitions.size()))
      return false;
    for (size_t k = 0; k < acquisitions.size(); ++k) {
      const std::string name = "acquisition" + std::to_string(k + 1);
      CHid group(H5Gcreate2(file, name.c_str(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), H5Gclose);
      if (!group.Valid()) return Fail("group " + name);
      if (!Acquisition(group, acquisitions[k])) return false;
    }
    return true;
  }

  // The bytes of a file that `fill` makes; false with the error set.
  template <class Fill>
  bool Make(Fill&& fill, std::vector<char>& image) {
    CQuietErrors quiet;
    CHid fapl(H5Pcreate(H5P_FILE_ACCESS), H5Pclose);
    if (!fapl.Valid() || H5Pset_fapl_core(fapl, 1 << 20, 0) < 0) return Fail("file access");
    // The core driver without a backing store never opens this name; it only
    // has to differ from other files open at the same time.
    static std::atomic<unsigned> serial{0};
    const std::string name = "sfp-image-" + std::to_string(serial++);
    CHid file(H5Fcreate(name.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, fapl), H5Fclose);
    if (!file.Valid()) return Fail("file");
    if (!fill(file)) return false;
    if (H5Fflush(file, H5F_SCOPE_GLOBAL) < 0) return Fail("flush");
    const ssize_t size = H5Fget_file_image(file, nullptr, 0);
    if (size <= 0) return Fail("image");
    image.resize(static_cast<size_t>(size));
    if (H5Fget_file_image(file, image.data(), image.size()) != size) return Fail("image");
    return true;
  }

 private:
  std::string& m_error;
};

constexpr size_t kBytesPerBlock = size_t{1} << 20;

// Building the image is the smaller part of a save; writing it the larger.
constexpr double kImageShare = 0.1;

// The finished image to path, whole or not at all.
CWriteResult WriteImage(const std::string& path, const std::vector<char>& image, const CWriteProgress& progress) {
  if (progress && !progress(kImageShare)) return {false, true, "cancelled"};
  CAtomicFile file;
  if (!file.Open(path)) return {false, false, file.Error()};
  for (size_t done = 0; done < image.size();) {
    const size_t n = std::min(kBytesPerBlock, image.size() - done);
    if (!file.Write(image.data() + done, n)) return {false, false, file.Error()};
    done += n;
    if (progress &&
        !progress(kImageShare + (1.0 - kImageShare) * static_cast<double>(done) / static_cast<double>(image.size())))
      return {false, true, "cancelled"};
  }
  if (!file.Commit()) return {false, false, file.Error()};
  return {true, false, {}};
}

}  // namespace

CWriteResult WriteWaveformsHdf5(const std::string& path, const CSavedAcquisition& acquisition,
                                const CWriteProgress& progress) {
  CWriteResult result;
  result.error = WaveformShapeError(acquisition);
  if (!result.error.empty()) return result;
  std::vector<char> image;
  CHdf5Image maker(result.error);
  if (!maker.Make([&](hid_t file) { return maker.Acquisition(file, acquisition); }, image)) return result;
  return WriteImage(path, image, progress);
}

CWriteResult WriteWaveformsHdf5Series(const std::string& path, const std::vector<CSavedAcquisition>& acquisitions,
                                      const CWriteProgress& progress) {
  CWriteResult result;
  if (acquisitions.empty()) {
    result.error = "there are no acquisitions to save";
    return result;
  }
  for (const CSavedAcquisition& acquisition : acquisitions) {
    result.error = WaveformShapeError(acquisition);
    if (!result.error.empty()) return result;
  }
  std::vector<char> image;
  CHdf5Image maker(result.error);
  if (!maker.Make([&](hid_t file) { return maker.Series(file, acquisitions); }, image)) return result;
  return WriteImage(path, image, progress);
}
