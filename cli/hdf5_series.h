// Several acquisitions in one HDF5 file: group "acquisitionK" holds what the
// waveform writer writes for acquisition K alone (its "channelN" groups and
// their attributes, the instrument and resource as the group's attributes);
// the file's own attributes are the instrument, the resource and the count.
#pragma once

#include <string>
#include <vector>

#include "export/waveform_file.h"

CWriteResult WriteWaveformsHdf5Series(const std::string& path, const std::vector<CSavedAcquisition>& acquisitions);
