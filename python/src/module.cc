// velmar._velmar: the compiled half of the velmar package. It loads the plug-in through its
// exported entry points (host::PluginHost), prepares it and sends it requests; frames come
// in as lists of cells per column and go out the same way, so no Python code runs per row.
// The Python half (velmar/__init__.py) finds the defaults and turns documents and frames
// into what these functions take.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "frame_layout.h"
#include "host/code_impact.h"
#include "host/column_mapping.h"
#include "host/impact_report.h"
#include "host/json_text.h"
#include "host/library_answer.h"
#include "host/method_schema.h"
#include "loaded_library.h"

namespace py = pybind11;

namespace velmar::python {
namespace {

// velmar.Error and velmar.PrepareError, made once and kept for the life of the process.
PyObject* error_type = nullptr;
PyObject* prepare_error_type = nullptr;

// A failed preparation: `message` names the folder, `reason` is the library's own text.
struct PrepareFailure {
  std::string message;
  std::string reason;
};

struct Failure {
  std::string message;
};

[[noreturn]] void Fail(const std::string& message) { throw Failure{message}; }

std::shared_ptr<LoadedLibrary> OpenLibrary(const std::string& path) {
  std::string error;
  std::shared_ptr<LoadedLibrary> library = LoadedLibrary::Open(path, error);
  if (library == nullptr) Fail(error);
  return library;
}

// Called for a cell that is neither a str, None, a float nor an int: its text, or None when
// it is a missing value (pd.NA, NaT and the like). Set by the Python half; kept for the life
// of the process.
PyObject* cell_text_hook = nullptr;

// A cell of a frame as text: a str as it is, None (pandas' missing values arrive as None) and
// a float NaN as an empty cell, a float without a fraction as an integer (a column of numbers
// with gaps is read as floats: 78.0 is the age 78), an int as str() writes it, anything else
// as the hook gives it (or as str() writes it when there is no hook).
void AppendCell(PyObject* value, TextColumn& column) {
  // Most cells are ASCII text, whose bytes the str holds as they are: read without the call.
  if (PyUnicode_CheckExact(value) && PyUnicode_IS_COMPACT_ASCII(value)) {
    column.Append(std::string_view(static_cast<const char*>(PyUnicode_DATA(value)),
                                   static_cast<std::size_t>(PyUnicode_GET_LENGTH(value))));
    return;
  }
  if (PyUnicode_Check(value)) {
    Py_ssize_t size = 0;
    const char* text = PyUnicode_AsUTF8AndSize(value, &size);
    if (text == nullptr) throw py::error_already_set();
    column.Append(std::string_view(text, static_cast<std::size_t>(size)));
    return;
  }
  if (value == Py_None) {
    column.Append({});
    return;
  }
  if (PyFloat_Check(value)) {
    const double number = PyFloat_AS_DOUBLE(value);
    if (std::isnan(number)) {
      column.Append({});
      return;
    }
    if (std::trunc(number) == number && std::fabs(number) < 1e15) {
      char text[32];
      const int n = std::snprintf(text, sizeof(text), "%.0f", number);
      column.Append(std::string_view(text, static_cast<std::size_t>(n)));
      return;
    }
  }
  if (cell_text_hook != nullptr && !PyFloat_Check(value) && !PyLong_Check(value)) {
    const py::object text = py::reinterpret_borrow<py::object>(cell_text_hook)(py::handle(value));
    if (text.is_none()) {
      column.Append({});
      return;
    }
    column.Append(static_cast<std::string>(py::str(text)));
    return;
  }
  const py::str text = py::str(py::handle(value));
  column.Append(static_cast<std::string>(text));
}

// A request must be JSON with a request's shape, read as the library reads it: the library
// answers anything else with {}, which would look like an answer. Raises ValueError.
void CheckRequest(const std::string& request) {
  rapidjson::Document document;
  if (!host::ParseJson(request, document)) {
    throw py::value_error(std::string("the request is not valid JSON: ") +
                          rapidjson::GetParseError_En(document.GetParseError()) + " (at offset " +
                          std::to_string(document.GetErrorOffset()) + ")");
  }
  if (!host::IsRequestShape(document)) {
    throw py::value_error("the request is not a request: expected an object with a string \"Group\" and an "
                          "object \"Spell\"");
  }
}

// A column's cells come as a list or as a one-dimensional numpy array of objects (a frame's
// column as it stands, without a copy).
void ReadColumn(const py::handle& column, std::size_t rows, TextColumn& cells) {
  cells.Reserve(rows, rows * 6);
  if (PyList_Check(column.ptr())) {
    if (static_cast<std::size_t>(PyList_GET_SIZE(column.ptr())) != rows) Fail("a column does not hold one cell per row");
    for (std::size_t r = 0; r < rows; ++r) AppendCell(PyList_GET_ITEM(column.ptr(), static_cast<Py_ssize_t>(r)), cells);
    return;
  }
  if (!py::isinstance<py::array>(column)) Fail("a column must be a list or a numpy array of objects");
  const auto array = py::reinterpret_borrow<py::array>(column);
  if (array.dtype().kind() != 'O' || array.ndim() != 1) Fail("a column array must hold objects in one dimension");
  if (static_cast<std::size_t>(array.shape(0)) != rows) Fail("a column does not hold one cell per row");
  const char* data = static_cast<const char*>(array.data());
  const py::ssize_t stride = array.strides(0);
  for (std::size_t r = 0; r < rows; ++r) {
    PyObject* value = *reinterpret_cast<PyObject* const*>(data + static_cast<py::ssize_t>(r) * stride);
    AppendCell(value, cells);
  }
}

std::vector<TextColumn> ReadColumns(const std::vector<py::object>& columns, std::size_t rows) {
  std::vector<TextColumn> cells(columns.size());
  for (std::size_t i = 0; i < columns.size(); ++i) ReadColumn(columns[i], rows, cells[i]);
  return cells;
}

// The output columns as numpy arrays: "Valid" and "Spell_Valid" of bools, the others of str.
// Equal cells of a column share one str: the spell columns repeat on every row of a spell,
// and codes, flags and HRGs come from small sets. The first kSharedTexts texts of a column
// are remembered; a column of many distinct texts (an error text, a key) shares only a
// cell equal to the one above it.
constexpr std::size_t kSharedTexts = 4096;

py::list WriteColumns(const std::vector<std::string>& names, const std::vector<TextColumn>& outputs) {
  py::list result;
  std::unordered_map<std::string_view, PyObject*> shared;
  for (std::size_t c = 0; c < outputs.size(); ++c) {
    const TextColumn& column = outputs[c];
    const auto rows = static_cast<py::ssize_t>(column.size());
    if (names[c] == "Valid" || names[c] == "Spell_Valid") {
      py::array_t<bool> values(rows);
      bool* flags = values.mutable_data();
      for (py::ssize_t r = 0; r < rows; ++r) flags[r] = column[static_cast<std::size_t>(r)] == "true";
      result.append(std::move(values));
      continue;
    }
    // numpy fills a new array of objects with null pointers; each is replaced below, and a
    // half-filled array is still freed cleanly.
    py::array values(py::dtype("O"), std::vector<py::ssize_t>{rows});
    auto** items = static_cast<PyObject**>(values.mutable_data());
    shared.clear();  // views into `column`; each holds a borrowed str of `values`
    for (py::ssize_t r = 0; r < rows; ++r) {
      const std::string_view cell = column[static_cast<std::size_t>(r)];
      PyObject* item = nullptr;
      if (r > 0 && cell == column[static_cast<std::size_t>(r - 1)]) {
        item = items[r - 1];
      } else if (const auto found = shared.find(cell); found != shared.end()) {
        item = found->second;
      }
      if (item != nullptr) {
        Py_INCREF(item);
        items[r] = item;
        continue;
      }
      item = PyUnicode_DecodeUTF8(cell.data(), static_cast<Py_ssize_t>(cell.size()), "replace");
      if (item == nullptr) throw py::error_already_set();
      items[r] = item;
      if (shared.size() < kSharedTexts) shared.emplace(cell, item);
    }
    result.append(std::move(values));
  }
  return result;
}

// One prepared plug-in and the reference folder it groups with. Every call releases the GIL
// and holds a use of the library (LoadedLibrary::Use): calls of Groupers of one folder run
// side by side in as many threads as call them; a Grouper of another folder than the last
// one prepared waits for the calls in flight, prepares again and then groups.
class Grouper {
 public:
  // A relative `reference` is resolved here, once: the current directory may change later,
  // and a Grouper prepares again whenever another one prepared in between.
  Grouper(const std::string& library, const std::string& reference)
      : library_(OpenLibrary(library)), reference_(AbsoluteFolder(reference)) {
    py::gil_scoped_release release;
    key_ = LoadedLibrary::FolderKey(reference_);
    Enter(&prepare_report_);
  }

  std::string Group(const std::string& request) {
    CheckRequest(request);
    std::string response;
    host::CallStatus status;
    std::string why;
    {
      py::gil_scoped_release release;
      LoadedLibrary::Use use = Enter();
      status = use.host().Process(request.c_str(), response);
      if (status != host::CallStatus::kOk) why = use.host().Describe(status);
    }
    if (status != host::CallStatus::kOk) Fail(why);
    return response;
  }

  // With `impact`, the document gets the "Impact" member of velmar explain --impact --json:
  // each code taken out in turn and the request grouped again, at most `impact_limit` times.
  std::optional<std::string> Explain(const std::string& request, bool impact, std::size_t impact_limit) {
    CheckRequest(request);
    if (!has_explain()) return std::nullopt;
    std::string document;
    host::CallStatus status;
    std::string why;
    host::SpellImpact found;
    {
      py::gil_scoped_release release;
      LoadedLibrary::Use use = Enter();
      status = use.host().Explain(request.c_str(), document);
      if (status != host::CallStatus::kOk) why = use.host().Describe(status);
      if (status == host::CallStatus::kOk && impact) {
        found = host::FindRequestImpact(Methods(use.host()), request, impact_limit, host::RegroupThrough(use.host()));
      }
    }
    if (status != host::CallStatus::kOk) Fail(why);
    if (impact) host::AddMember(document, "Impact", host::ImpactJson(found, {}));
    return document;
  }

  bool HasHrgDescription() {
    py::gil_scoped_release release;
    LoadedLibrary::Use use = Enter();
    return use.host().has_hrg_description();
  }

  // The prepared set's description of `hrg`: "" when it gives none, None when the library
  // does not export VelmarHrgDescription.
  std::optional<std::string> HrgDescription(const std::string& hrg) {
    std::string description;
    bool answered;
    {
      py::gil_scoped_release release;
      LoadedLibrary::Use use = Enter();
      answered = use.host().HrgDescription(hrg, description);
    }
    if (!answered) return std::nullopt;
    return description;
  }

  std::string Schema() {
    std::string schema;
    bool ok;
    {
      py::gil_scoped_release release;
      LoadedLibrary::Use use = Enter();
      ok = use.host().Schema(schema);
    }
    if (!ok) Fail("the library does not give its schema (CS_GetSchema)");
    return schema;
  }

  std::shared_ptr<FrameLayout> Bind(const std::vector<std::string>& header, const std::string& method,
                                    const std::optional<std::string>& mapping_toml, const std::string& origin,
                                    bool normalise, const std::string& result_prefix, bool hrg_description) {
    host::ColumnMapping mapping = host::ColumnMapping::BuiltIn();
    std::string error;
    if (mapping_toml && !host::ColumnMapping::FromTomlText(*mapping_toml, origin, mapping, error)) Fail(error);
    const std::string schema = Schema();
    auto layout = std::make_shared<FrameLayout>();
    if (hrg_description && !HasHrgDescription()) {
      Fail("hrg_description: the library does not export VelmarHrgDescription");
    }
    if (!layout->Build(schema, method, header, mapping, normalise, result_prefix, hrg_description, error)) Fail(error);
    return layout;
  }

  py::list GroupColumns(const FrameLayout& layout, const std::vector<py::object>& columns, std::size_t rows) {
    if (columns.size() != layout.used_columns().size()) Fail("one list of cells is needed per used column");
    const std::vector<TextColumn> cells = ReadColumns(columns, rows);
    std::vector<TextColumn> outputs;
    {
      py::gil_scoped_release release;
      LoadedLibrary::Use use = Enter();
      layout.Group(use.host(), cells, rows, outputs);
    }
    return WriteColumns(layout.result_names(), outputs);
  }

  const std::string& library() const { return library_->path(); }
  const std::string& reference() const { return reference_; }
  // What the preparation made when this Grouper was made did without; empty when nothing.
  const std::string& prepare_report() const { return prepare_report_; }
  // Resolved when the library was loaded: no preparation or use needed.
  bool has_explain() const { return library_->unprepared_host().has_explain(); }

 private:
  // The library's methods from its schema, read once; empty when it gives none.
  // REQUIRES: `host` is prepared and the GIL released.
  const std::vector<host::MethodSchema>& Methods(host::PluginHost& host) {
    std::call_once(methods_read_, [&] {
      std::string schema;
      std::string error;
      if (host.has_schema() && host.Schema(schema)) host::ParseSchema(schema, methods_, error);
    });
    return methods_;
  }

  // A use of the library prepared from this Grouper's folder.
  // REQUIRES: the GIL released.
  LoadedLibrary::Use Enter(std::string* report = nullptr) {
    try {
      return library_->Enter(reference_, key_, report);
    } catch (const LoadedLibrary::Failed& failed) {
      throw PrepareFailure{failed.error, failed.reason};
    }
  }

  // The folder as given, made absolute against the current directory; "" is that directory.
  static std::string AbsoluteFolder(const std::string& folder) {
    std::error_code error;
    const std::filesystem::path absolute =
        folder.empty() ? std::filesystem::current_path(error) : std::filesystem::absolute(folder, error);
    return error || absolute.empty() ? folder : absolute.string();
  }

  std::shared_ptr<LoadedLibrary> library_;
  std::string reference_;
  std::string key_;  // reference_ as the library's uses compare folders
  std::string prepare_report_;
  std::vector<host::MethodSchema> methods_;
  std::once_flag methods_read_;  // calls of several threads may be the first to need them
};

// The identity entry points; they need no preparation and may be called at any time, a
// preparation in flight included. The answers are copied with the GIL released and turned
// into Python objects after.
py::dict Identity(const std::string& path) {
  std::shared_ptr<LoadedLibrary> library = OpenLibrary(path);
  auto text = [](const char* value) { return std::string(value != nullptr ? value : ""); };
  std::int32_t version, major, minor;
  std::string name, protocol, description;
  PluginInfo info;
  std::string info_name, info_class, info_protocol, info_description;
  {
    py::gil_scoped_release release;
    host::PluginHost& host = library->unprepared_host();
    version = host.Version();
    major = host.VersionMajor();
    minor = host.VersionMinor();
    name = text(host.PluginName());
    protocol = text(host.ProtocolFormat());
    description = text(host.Description());
    info = host.Info();
    info_name = text(info.plugin_name);
    info_class = text(info.class_name);
    info_protocol = text(info.protocol);
    info_description = text(info.description);
  }
  py::dict answers;
  answers["version"] = version;
  answers["plugin_name"] = name;
  answers["protocol_format"] = protocol;
  answers["description"] = description;
  answers["version_major"] = major;
  answers["version_minor"] = minor;
  py::dict info_answers;
  info_answers["version"] = info.version;
  info_answers["plugin_name"] = info_name;
  info_answers["class_name"] = info_class;
  info_answers["protocol"] = info_protocol;
  info_answers["description"] = info_description;
  answers["info"] = info_answers;
  return answers;
}

}  // namespace
}  // namespace velmar::python

PYBIND11_MODULE(_velmar, m) {
  using namespace velmar::python;
  m.doc() = "The compiled half of velmar: the plug-in loaded through its exported entry points.";

  error_type = PyErr_NewExceptionWithDoc("velmar.Error", "A call into the Velmar plug-in failed.",
                                         PyExc_RuntimeError, nullptr);
  prepare_error_type = PyErr_NewExceptionWithDoc(
      "velmar.PrepareError",
      "The plug-in could not be prepared from its reference folder. str() is the whole message; "
      "`reason` is the library's own text.",
      error_type, nullptr);
  m.attr("Error") = py::handle(error_type);
  m.attr("PrepareError") = py::handle(prepare_error_type);
  py::register_exception_translator([](std::exception_ptr thrown) {
    try {
      if (thrown) std::rethrow_exception(thrown);
    } catch (const PrepareFailure& failure) {
      py::object error = py::handle(prepare_error_type)(failure.message);
      error.attr("reason") = failure.reason;
      PyErr_SetObject(prepare_error_type, error.ptr());
    } catch (const Failure& failure) {
      PyErr_SetString(error_type, failure.message.c_str());
    }
  });

  py::class_<FrameLayout, std::shared_ptr<FrameLayout>>(m, "FrameLayout",
                                                         "A frame's header bound for one method.")
      .def_property_readonly("used_columns", &FrameLayout::used_columns)
      .def_property_readonly("spell_key", &FrameLayout::spell_key)
      .def_property_readonly("output_names", &FrameLayout::output_names)
      .def_property_readonly("result_names", &FrameLayout::result_names)
      .def_property_readonly("unmapped", &FrameLayout::unmapped)
      .def_property_readonly("kept_columns", &FrameLayout::kept_columns)
      .def_property_readonly("notes", &FrameLayout::notes)
      .def_property_readonly("replace_note", &FrameLayout::replace_note)
      .def_property_readonly("missing_required", &FrameLayout::missing_required)
      .def_property_readonly("near_misses", &FrameLayout::near_misses)
      .def("describe", &FrameLayout::Describe);

  py::class_<Grouper>(m, "Grouper", "One prepared plug-in and its reference folder.")
      .def(py::init<const std::string&, const std::string&>(), py::arg("library"), py::arg("reference"))
      .def("group", &Grouper::Group, py::arg("request"), "Groups one request (JSON text); the response text.")
      .def("explain", &Grouper::Explain, py::arg("request"), py::arg("impact") = false,
           py::arg("impact_limit") = velmar::host::kDefaultImpactLimit,
           "The explain document (JSON text) of one request, with impact its \"Impact\" member too; None "
           "when the library has no VelmarExplain.")
      .def("schema", &Grouper::Schema, "The schema document (JSON text).")
      .def("hrg_description", &Grouper::HrgDescription, py::arg("hrg"),
           "The reference set's description of an HRG; \"\" when it gives none, None when the library "
           "does not export VelmarHrgDescription.")
      .def("bind", &Grouper::Bind, py::arg("header"), py::arg("method"), py::arg("mapping_toml"),
           py::arg("origin"), py::arg("normalise"), py::arg("result_prefix"), py::arg("hrg_description") = false)
      .def("group_columns", &Grouper::GroupColumns, py::arg("layout"), py::arg("columns"), py::arg("rows"),
           "Groups the rows whose used columns are `columns` (a list or an object array of cells each); "
           "the output columns as numpy arrays.")
      .def_property_readonly("library", &Grouper::library)
      .def_property_readonly("reference", &Grouper::reference)
      .def_property_readonly("prepare_report", &Grouper::prepare_report)
      .def_property_readonly("has_explain", &Grouper::has_explain);

  m.attr("DEFAULT_IMPACT_LIMIT") = velmar::host::kDefaultImpactLimit;
  m.def("identity", &Identity, py::arg("library"), "The identity entry points' answers.");
  m.def(
      "read_mapping_file",
      [](const std::string& path) {
        std::string text;
        std::string error;
        if (!velmar::host::ColumnMapping::ReadTomlFile(path, text, error)) Fail(error);
        return text;
      },
      py::arg("path"), "The text of a column mapping file, read as the velmar command reads it.");
  m.def(
      "set_malloc_thresholds",
      [](int mmap_threshold, int trim_threshold) {
#if defined(__GLIBC__)
        return mallopt(M_MMAP_THRESHOLD, mmap_threshold) == 1 && mallopt(M_TRIM_THRESHOLD, trim_threshold) == 1;
#else
        (void)mmap_threshold;
        (void)trim_threshold;
        return false;
#endif
      },
      py::arg("mmap_threshold"), py::arg("trim_threshold"),
      "Sets glibc's mmap and trim thresholds (bytes) for the whole process; False when the C library "
      "is not glibc or refuses a value (the mmap threshold is at most 32 MiB).");
  m.def("prepare_count", &LoadedLibrary::PrepareCount, "Preparations made in this process.");
  m.def("peak_uses", &LoadedLibrary::PeakUses, py::arg("reset") = false,
        "The most calls of Groupers in the library at once since the last reset=True (which "
        "starts again from the calls in flight then).");
  m.def(
      "cell_texts",
      [](const py::object& column) {
        const std::size_t rows = py::len(column);
        TextColumn cells;
        ReadColumn(column, rows, cells);
        py::list texts(rows);
        for (std::size_t r = 0; r < rows; ++r) {
          const std::string_view cell = cells[r];
          PyObject* text = PyUnicode_DecodeUTF8(cell.data(), static_cast<Py_ssize_t>(cell.size()), "replace");
          if (text == nullptr) throw py::error_already_set();
          PyList_SET_ITEM(texts.ptr(), static_cast<Py_ssize_t>(r), text);
        }
        return texts;
      },
      py::arg("column"), "The text the grouping reads from each cell of `column` (a list or an object array).");
  m.def(
      "set_cell_text",
      [](py::object hook) {
        Py_XDECREF(cell_text_hook);
        cell_text_hook = hook.is_none() ? nullptr : hook.release().ptr();
      },
      py::arg("hook"),
      "The text of a cell that is neither a str, None, a float nor an int, or None when it is "
      "missing: hook(value).");
}
