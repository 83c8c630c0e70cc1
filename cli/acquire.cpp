// acquire: set the record layout that is asked for, initiate, wait for the
// data, fetch each channel and write the records with the waveform file
// writers the front panel saves with.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

#include "commands.h"
#include "export/waveform_file.h"
#include "export/waveform_file.h"
#include "instrument.h"
#include "instrument/digitizer.h"
#include "instrument/encodings.h"
#include "platform/user_exception.h"
#include "settings.h"

namespace {

// How often the operation condition is polled while the instrument acquires.
constexpr std::chrono::milliseconds kPollInterval(5);
constexpr int kBarWidth = 30;

// A bar on standard error, redrawn in place; only on a terminal and without --quiet.
class CProgressBar {
 public:
  CProgressBar(bool quiet, int total) : m_on(!quiet && isatty(STDERR_FILENO)), m_total(total) {}
  ~CProgressBar() { Finish(); }
  void Show(int done, const char* what) {
    if (!m_on) return;
    const int filled = m_total > 0 ? done * kBarWidth / m_total : 0;
    std::fprintf(stderr, "\r[%-*.*s] %d/%d %-12s", kBarWidth, filled, "##############################", done, m_total,
                 what);
    std::fflush(stderr);
    m_drawn = true;
  }
  void Finish() {
    if (m_drawn) std::fputc('\n', stderr);
    m_drawn = false;
  }

 private:
  bool m_on;
  int m_total;
  bool m_drawn = false;
};

// What the channel's readings were taken with, from the digitizer's cache.
CAcquisitionSettings SettingsOf(CDigitizer& d, int16_t channel) {
  const int slot = CDigitizer::ChannelSlot(channel);
  CAcquisitionSettings s;
  s.range = d.Range[slot];
  const bool differential = d.Function[slot] == 1;
  s.port = differential ? "differential" : "single ended";
  // Channel 1 is fed by input 1 single ended and 3 differential, channel 2 by 2 and 4.
  s.input = channel + (differential ? 2 : 0);
  s.impedance = differential ? 1000000 : (d.Impedance[slot] ? 75 : 50);
  s.filter = d.Filter[s.input - 1] != 0;
  s.recordCount = d.ArmCount;
  s.pointsPerRecord = d.TriggerPoints;
  s.preArmPoints = d.PreArmPoints;
  s.timer1 = d.TriggerTimer[0];
  const char* source = TriggerSourceMnemonic(d.TriggerSource);
  s.triggerSource = source ? source : "";
  return s;
}

// Sets an acquire option's setting through the limit rules, which must take it as given.
void SetLayout(CInstrument& instrument, const char* option, const char* name, int value) {
  CDigitizer& d = instrument.Digitizer();
  const CToolSetting& s = *FindSetting(name);
  const double held = s.hold(d, value);
  if (static_cast<int>(held) != value)
    throw CFailure(std::string(option) + " " + std::to_string(value) + ": the limit rules allow " + s.limits(d) +
                   " with the other settings (" + name + " would be " + FormatSettingValue(s, held) + ")");
  try {
    s.set(d, held);
  } catch (const CUserException&) {
    throw instrument.Failed(std::string("setting ") + name + "=" + std::to_string(value));
  }
}

// The file of acquisition k of K: FILE itself for one, else FILE-k with FILE's extension.
std::string NumberedPath(const std::string& path, int k, int count) {
  if (count == 1) return path;
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  const size_t at = (dot == std::string::npos || (slash != std::string::npos && dot < slash)) ? path.size() : dot;
  return path.substr(0, at) + "-" + std::to_string(k) + path.substr(at);
}

}  // namespace

int RunAcquire(const CInvocation& inv) {
  const std::optional<CWaveformFormat> format = WaveformFormatOf(inv.output);
  if (!format) throw CUsageError("--output " + inv.output + ": the name must end in .csv, .h5 or .hdf5");
  const int count = inv.count.value_or(1);
  const std::vector<int> channels = inv.channels.empty() ? std::vector<int>{1, 2} : inv.channels;

  CInstrument instrument(inv.resource, inv.timeoutMs.value_or(0));
  CDigitizer& d = instrument.Digitizer();
  const std::string identity = instrument.Identity();
  try {
    d.Sync();
  } catch (const CUserException&) {
    throw instrument.Failed("reading the settings");
  }
  // The layout asked for, through a neutral one so no limit of the old
  // layout stands in the way: no pre-arm points, one point, then records,
  // points, pre-arm points.
  if (inv.records || inv.points || inv.preArm) {
    const int records = inv.records.value_or(d.ArmCount);
    const int points = inv.points.value_or(d.TriggerPoints);
    const int preArm = inv.preArm.value_or(d.PreArmPoints);
    try {
      if (d.PreArmPoints != 0) d.SetPreArmPoints(0);
      if (d.TriggerPoints != 1) d.SetTriggerPoints(1);
    } catch (const CUserException&) {
      throw instrument.Failed("preparing the record layout");
    }
    SetLayout(instrument, "--records", "arm.count", records);
    SetLayout(instrument, "--points", "trigger.points", points);
    SetLayout(instrument, "--pre-arm", "trigger.pre-arm", preArm);
  }
  const int32_t records = d.ArmCount, points = d.TriggerPoints;
  const int64_t readings = static_cast<int64_t>(records) * points;

  CProgressBar bar(inv.quiet, count);
  std::vector<CSavedAcquisition> acquisitions;
  for (int k = 1; k <= count; ++k) {
    bar.Show(k - 1, "acquiring");
    try {
      d.Initiate();
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(instrument.TimeoutMs());
      while (d.ReadOperationCondition() != 0) {
        if (std::chrono::steady_clock::now() > deadline) {
          d.Abort();
          throw CFailure("acquisition " + std::to_string(k) + " did not complete within " +
                         std::to_string(instrument.TimeoutMs()) +
                         " ms (do the arm and trigger sources deliver? --timeout gives it longer)");
        }
        std::this_thread::sleep_for(kPollInterval);
      }
    } catch (const CUserException&) {
      bar.Finish();
      throw instrument.Failed("acquisition " + std::to_string(k));
    }
    CSavedAcquisition acquisition;
    acquisition.identity = identity;
    acquisition.resource = instrument.Resource();
    for (int channel : channels) {
      bar.Show(k - 1, channel == 1 ? "fetching 1" : "fetching 2");
      CSavedChannel saved;
      saved.channel = channel;
      saved.records = records;
      saved.points = points;
      saved.readings.assign(static_cast<size_t>(readings), 0);
      try {
        d.Fetch(static_cast<int16_t>(channel), static_cast<int32_t>(readings), saved.readings.data());
      } catch (const CUserException&) {
        bar.Finish();
        throw instrument.Failed("fetching channel " + std::to_string(channel) + " of acquisition " +
                                std::to_string(k));
      }
      instrument.ApplyTimeout();
      saved.settings = SettingsOf(d, static_cast<int16_t>(channel));
      saved.source = "fetch";
      saved.acquisition = k;
      saved.fetchTime = IsoLocalTime(static_cast<int64_t>(std::time(nullptr)));
      acquisition.channels.push_back(std::move(saved));
    }
    if (*format == CWaveformFormat::Csv) {
      // Each acquisition its own file, written whole as soon as it is fetched.
      const std::string path = NumberedPath(inv.output, k, count);
      const CWriteResult written = WriteWaveformFile(path, *format, acquisition);
      if (!written) throw CFailure("cannot write " + path + ": " + written.error);
    } else {
      acquisitions.push_back(std::move(acquisition));
    }
    bar.Show(k, "done");
  }
  if (*format == CWaveformFormat::Hdf5) {
    bar.Show(count, "writing");
    const CWriteResult written = count == 1 ? WriteWaveformFile(inv.output, *format, acquisitions.front())
                                            : WriteWaveformsHdf5Series(inv.output, acquisitions);
    if (!written) throw CFailure("cannot write " + inv.output + ": " + written.error);
  }
  return 0;
}
