// The string table: every name and message of the program by its ID. No Qt.
#pragma once

#include <string>

enum : unsigned {
  IDS_SELF_TEST_PASSED = 3,
  IDS_STATUS_PANEL = 6,
  IDS_MAIN_PANEL = 7,
  IDS_TIME_OUT = 8,
  IDS_INSTRUMENT_ERROR = 9,
  IDS_API_FAILURE = 10,
  IDS_IDENTITY = 12,
  IDS_FIXED_PANEL = 13,
  IDS_TRIGGER_PANEL = 24,
  IDS_CONFIGURE_PANEL = 25,
  IDS_OFF = 26,
  IDS_ON = 27,
  IDS_CHANNEL_FUNCTIONS = 28,
  IDS_INPUT_PORTS = 29,
  IDS_FETCH1 = 30,
  IDS_FETCH2 = 31,
  IDS_DIFFERENTIAL = 32,
  IDS_SINGLE_ENDED = 33,
  IDS_50 = 34,
  IDS_75 = 35,
  IDS_ARM_PANEL = 36,
  IDS_OUTPUT_PANEL = 37,
  IDS_VINSTRUMENT_PANEL = 38,
  IDS_GENERATE = 39,
  IDS_RECOVER = 40,
  IDS_RECOVERED = 41,
  IDS_ABORT = 42,
  IDS_MEAS_STATUS = 43,
  IDS_WAITING = 44,
  IDS_BUSY = 45,
  IDS_MAIN_TITLE = 109,
  IDS_NO_DRIVER = 1064,
  IDS_NO_VISA = 1065,
  IDS_NO_DEFAULT_RM = 1066,
  IDS_NO_INSTRUMENT = 1067,
  IDS_APP_TITLE = 57344,
};

// The text of a string ID; empty when the table has no such ID.
std::string LoadString(unsigned id);
