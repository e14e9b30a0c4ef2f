// The two care settings whose methods share the unbundling stages: admitted patient care
// and non-admitted (outpatient) consultations. The stages differ between them in the
// stages they search and the errors they report.
#pragma once

namespace velmar {

enum class CareSetting {
  kAdmitted,    // the "APC" method
  kOutpatient,  // the "NAC" method
};

}  // namespace velmar
