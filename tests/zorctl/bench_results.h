#pragma once

#include <string>

// A day on the bench as zorctl commission records it, for the report's
// tests: T-201 passes; T-202 fails, is tried again and passes; T-203 passes,
// then fails when tried again; a unit that no row of the plan names and one
// whose serial number could not be read are refused. The names and places
// hold what the outputs must keep as text: a comma, quotes, "<", "&" and
// UTF-8. The day is not today, so that the report's own date stands apart.
namespace bench_results {

inline const std::string Records =
    R"({"time":"2025-11-20T08:40:12Z","result":"pass","reason":null,"name":"T-201","line":"floor2","location":"Room 201","operator":"jan","zorctl":"1.01","port":"/dev/ttyUSB0","serial":70001,"firmware":"1.12","found":{"address":1,"baud":19200,"parity":"even"},"left":{"address":17,"baud":9600,"parity":"none"},"corrections_written":{"temperature_degC":-0.29,"humidity_percent":null},"corrections_read":{"temperature_degC":-0.29,"humidity_percent":0.0},"reading":{"temperature_degC":22.15,"humidity_percent":33.3,"formaldehyde_ppb":35.0}})"
    "\n"
    R"({"time":"2025-11-20T08:45:30Z","result":"fail","reason":"restart did not take","name":"T-202 <\"A&B\">, west","line":null,"location":"Kancelář 202","operator":"eva","zorctl":"1.01","port":"/dev/ttyUSB0","serial":70002,"firmware":"1.12","found":{"address":1,"baud":19200,"parity":"even"},"left":null,"corrections_written":{"temperature_degC":null,"humidity_percent":1.25},"corrections_read":null,"reading":null})"
    "\n"
    R"({"time":"2025-11-20T08:50:02Z","result":"pass","reason":null,"name":"T-203","line":"floor2","location":"Room 203","operator":"eva","zorctl":"1.01","port":"/dev/ttyUSB0","serial":70003,"firmware":"0A.01","found":{"address":1,"baud":19200,"parity":"even"},"left":{"address":19,"baud":9600,"parity":"odd"},"corrections_written":{"temperature_degC":null,"humidity_percent":null},"corrections_read":{"temperature_degC":0.0,"humidity_percent":0.0},"reading":{"temperature_degC":21.0,"humidity_percent":40.0,"formaldehyde_ppb":20.0}})"
    "\n"
    R"({"time":"2025-11-20T08:55:41Z","result":"fail","reason":"no row of the plan names serial 70099","name":null,"line":null,"location":null,"operator":"jan","zorctl":"1.01","port":"/dev/ttyUSB0","serial":70099,"firmware":"1.12","found":{"address":1,"baud":19200,"parity":"even"},"left":null,"corrections_written":{"temperature_degC":null,"humidity_percent":null},"corrections_read":null,"reading":null})"
    "\n"
    R"({"time":"2025-11-20T09:01:13Z","result":"fail","reason":"serial number read twice, two answers","name":null,"line":null,"location":null,"operator":"jan","zorctl":"1.01","port":"/dev/ttyUSB0","serial":null,"firmware":null,"found":{"address":1,"baud":19200,"parity":"even"},"left":null,"corrections_written":{"temperature_degC":null,"humidity_percent":null},"corrections_read":null,"reading":null})"
    "\n"
    R"({"time":"2025-11-20T09:10:00Z","result":"pass","reason":null,"name":"T-202 <\"A&B\">, west","line":null,"location":"Kancelář 202","operator":"jan","zorctl":"1.01","port":"/dev/ttyUSB0","serial":70002,"firmware":"1.12","found":{"address":1,"baud":19200,"parity":"even"},"left":{"address":18,"baud":19200,"parity":"even"},"corrections_written":{"temperature_degC":null,"humidity_percent":1.25},"corrections_read":{"temperature_degC":0.0,"humidity_percent":1.25},"reading":{"temperature_degC":21.5,"humidity_percent":50.05,"formaldehyde_ppb":12.3}})"
    "\n"
    R"({"time":"2025-11-20T09:20:45Z","result":"fail","reason":"humidity correction read back 0.00, 2.00 written","name":"T-203","line":"floor2","location":"Room 203","operator":"eva","zorctl":"1.02","port":"/dev/ttyUSB1","serial":70003,"firmware":"0A.01","found":{"address":19,"baud":9600,"parity":"odd"},"left":{"address":19,"baud":9600,"parity":"odd"},"corrections_written":{"temperature_degC":null,"humidity_percent":2.0},"corrections_read":{"temperature_degC":0.0,"humidity_percent":0.0},"reading":{"temperature_degC":21.05,"humidity_percent":40.1,"formaldehyde_ppb":19.9}})"
    "\n";

// The point list the day makes: T-201 and T-202 passed (T-203's last
// record failed), in the order the bench first met them.
inline const std::string PointList =
    "name,location,line,address,baud,parity,serial,firmware,quantity,register,function,type,"
    "scale,unit\n"
    "T-201,Room 201,floor2,17,9600,none,70001,1.12,temperature,16,4,int16,0.01,degC\n"
    "T-201,Room 201,floor2,17,9600,none,70001,1.12,humidity,17,4,int16,0.01,%RH\n"
    "T-201,Room 201,floor2,17,9600,none,70001,1.12,formaldehyde,18,4,int16,0.1,ppb\n"
    "\"T-202 <\"\"A&B\"\">, west\",Kancelář 202,,18,19200,even,70002,1.12,temperature,16,4,"
    "int16,0.01,degC\n"
    "\"T-202 <\"\"A&B\"\">, west\",Kancelář 202,,18,19200,even,70002,1.12,humidity,17,4,int16,"
    "0.01,%RH\n"
    "\"T-202 <\"\"A&B\"\">, west\",Kancelář 202,,18,19200,even,70002,1.12,formaldehyde,18,4,"
    "int16,0.1,ppb\n";

} // namespace bench_results
