// The page of `velmar serve`: a form built from the library's schema document, one record
// sent to /api/group or /api/explain (?impact=1 for the impact of each code), the answer shown
// beside the fields it concerns.
'use strict';

const state = {
  modes: new Map(),   // method code -> its object of the schema's "Modes"
  mode: null,         // the method the form is built for
  requestEdited: false,  // the JSON tab's request was typed or pasted into
};

const $ = (id) => document.getElementById(id);

function el(tag, attrs = {}, ...children) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(attrs)) {
    if (value === undefined || value === null || value === false) continue;
    if (key === 'class') node.className = value;
    else if (key === 'text') node.textContent = value;
    else if (key.startsWith('on')) node.addEventListener(key.slice(2), value);
    else if (key in node && typeof value !== 'string') node[key] = value;
    else node.setAttribute(key, value === true ? '' : value);
  }
  for (const child of children) {
    if (child === null || child === undefined) continue;
    node.append(child instanceof Node ? child : String(child));
  }
  return node;
}

// Properties come as strings ("true", "25"); these read the ones the form applies.
const isList = (field) => field.Type === 'stringarray';
const isTrue = (field, name) => field[name] === 'true';
const PROPERTY_TEXT = {
  required: 'required', requiredLimit: 'required items', default: 'default', uppercase: 'upper case',
  date: 'date', persistOnCopy: 'kept when an episode is added', persistOnCopyLimit: 'items kept',
  incrementOnCopy: 'stepped when an episode is added by',
};

function describeField(field) {
  const parts = [`${field.Name} (${field.Type})`];
  for (const [name, value] of Object.entries(field)) {
    if (name === 'Name' || name === 'Type') continue;
    const text = PROPERTY_TEXT[name] || name;
    parts.push(value === 'true' ? text : `${text}: ${value}`);
  }
  return parts.join('\n');
}

// ---- Dates: the library's YYYYMMDD, the browser's YYYY-MM-DD --------------------------

const toCompactDate = (iso) => iso.replace(/^(\d{4})-(\d{2})-(\d{2})$/, '$1$2$3');
const toIsoDate = (compact) => compact.replace(/^(\d{4})(\d{2})(\d{2})$/, '$1-$2-$3');

function addDays(compact, days) {
  const match = /^(\d{4})(\d{2})(\d{2})$/.exec(compact);
  if (!match) return compact;
  const date = new Date(Date.UTC(+match[1], +match[2] - 1, +match[3] + days));
  return date.toISOString().slice(0, 10).replace(/-/g, '');
}

// ---- Fields -------------------------------------------------------------------------------

function applyUppercase(input) {
  input.addEventListener('input', () => {
    const start = input.selectionStart;
    const end = input.selectionEnd;
    const upper = input.value.toUpperCase();
    if (upper !== input.value) {
      input.value = upper;
      input.setSelectionRange(start, end);
    }
  });
}

function makeInput(field, id) {
  const input = el('input', { id, type: 'text', 'data-input': field.Name });
  if (isTrue(field, 'date')) {
    input.type = 'date';
  }
  if (isTrue(field, 'uppercase')) {
    input.classList.add('uppercase');
    applyUppercase(input);
  }
  if (isTrue(field, 'required') && !isList(field)) input.required = true;
  return input;
}

function setInputValue(input, value) {
  if (input.type === 'date') {
    if (value === '' || /^\d{8}$/.test(value)) {
      input.value = toIsoDate(value);
      return;
    }
    input.type = 'text';  // a date the browser's picker cannot hold stays visible as text
  }
  input.value = value;
}

function inputValue(input) {
  return input.type === 'date' ? toCompactDate(input.value) : input.value;
}

function addListItem(fieldNode, value) {
  const field = fieldNode.schemaField;
  const list = fieldNode.querySelector('.list');
  const index = list.querySelectorAll('.list-item').length;
  const input = makeInput(field, `${fieldNode.dataset.id}-${index}`);
  input.setAttribute('aria-label', `${field.Name} item ${index + 1}`);
  setInputValue(input, value);
  const item = el('div', { class: 'list-item' }, input,
    el('button', { type: 'button', class: 'small remove-item', title: 'Remove this item', text: '×',
                   'aria-label': `Remove ${field.Name} item`,
                   onclick: () => { item.remove(); renumberList(fieldNode); } }));
  list.insertBefore(item, list.querySelector('.add-item'));
  return input;
}

function renumberList(fieldNode) {
  fieldNode.querySelectorAll('.list-item input').forEach((input, i) => {
    input.id = `${fieldNode.dataset.id}-${i}`;
    input.setAttribute('aria-label', `${fieldNode.schemaField.Name} item ${i + 1}`);
  });
}

function makeField(field, id) {
  const label = el('label', { for: isList(field) ? null : id, title: describeField(field) }, field.Name);
  if (isTrue(field, 'required')) label.append(el('span', { class: 'required-mark', title: 'required', text: '*' }));
  const hint = isList(field) ? 'list' : isTrue(field, 'date') ? 'date' : '';
  if (hint) label.append(el('span', { class: 'type', text: hint }));
  const node = el('div', { class: 'field', 'data-field': field.Name, 'data-id': id }, label);
  node.schemaField = field;
  if (isList(field)) {
    const list = el('div', { class: 'list', id, role: 'group', 'aria-label': field.Name });
    list.append(el('button', { type: 'button', class: 'small add-item', text: '+ item',
                               title: `Add a ${field.Name} item`,
                               onclick: () => addListItem(node, '').focus() }));
    node.append(list);
  } else {
    node.append(makeInput(field, id));
  }
  node.append(el('ul', { class: 'errors' }));
  return node;
}

function setFieldValue(node, value) {
  if (isList(node.schemaField)) {
    node.querySelectorAll('.list-item').forEach((item) => item.remove());
    for (const v of value || []) addListItem(node, v);
  } else {
    setInputValue(node.querySelector('input'), value || '');
  }
}

// The field's value as it is sent: a string, an array of strings, or undefined when empty.
function fieldValue(node) {
  if (isList(node.schemaField)) {
    const values = [...node.querySelectorAll('.list-item input')].map(inputValue).filter((v) => v !== '');
    return values.length ? values : undefined;
  }
  const value = inputValue(node.querySelector('input'));
  return value === '' ? undefined : value;
}

function defaultValue(field) {
  if (!('default' in field)) return isList(field) ? [] : '';
  return isList(field) ? [field.default] : field.default;
}

// ---- Records ----------------------------------------------------------------------------

function fieldNodes(container) {
  return [...container.querySelectorAll(':scope > .fields > .field')];
}

function readRecord(container) {
  const record = {};
  for (const node of fieldNodes(container)) {
    const value = fieldValue(node);
    if (value !== undefined) record[node.dataset.field] = value;
  }
  return record;
}

function fillRecord(container, values) {
  for (const node of fieldNodes(container)) {
    const field = node.schemaField;
    if (!values) {
      setFieldValue(node, defaultValue(field));
      continue;
    }
    // The library reads only strings and arrays of strings; anything else it ignores.
    const value = values[field.Name];
    setFieldValue(node, isList(field) ? (Array.isArray(value) ? value.filter((v) => typeof v === 'string') : [])
                                      : (typeof value === 'string' ? value : ''));
  }
}

function episodeNodes() {
  return [...$('episodes').querySelectorAll(':scope > fieldset.record')];
}

function renumberEpisodes() {
  const episodes = episodeNodes();
  episodes.forEach((node, i) => {
    node.dataset.record = `episode-${i}`;
    node.querySelector('legend .title').textContent = `Episode ${i + 1}`;
    node.querySelector('legend .remove-episode').disabled = episodes.length <= 1;
    for (const field of fieldNodes(node)) {
      const id = `e${i}-${field.dataset.field}`;
      field.dataset.id = id;
      const control = field.querySelector(':scope > input, :scope > .list');
      control.id = id;
      const label = field.querySelector(':scope > label');
      if (label.hasAttribute('for')) label.htmlFor = id;
      if (isList(field.schemaField)) renumberList(field);
    }
  });
  const max = state.mode ? state.mode.MaxEpisodes : 1;
  $('add-episode').disabled = episodes.length >= max;
  $('episode-count').textContent = `${episodes.length} of at most ${max} episode${max === 1 ? '' : 's'}`;
}

// What a new episode starts from: the defaults, with the fields marked persistOnCopy taken
// from the episode before it and those marked incrementOnCopy stepped on from it.
function copiedValues(previous) {
  const before = readRecord(previous);
  const values = {};
  for (const field of state.mode.InputEpisodeFields) {
    const old = before[field.Name];
    let value = defaultValue(field);
    if (old !== undefined && isTrue(field, 'persistOnCopy')) {
      value = old;
      if (isList(field) && field.persistOnCopyLimit) value = old.slice(0, +field.persistOnCopyLimit);
    }
    if (old !== undefined && field.incrementOnCopy && !isList(field)) {
      const step = +field.incrementOnCopy;
      value = isTrue(field, 'date') ? addDays(old, step)
            : /^-?\d+$/.test(old) ? String(+old + step) : old;
    }
    values[field.Name] = value;
  }
  return values;
}

function addEpisode(values) {
  const previous = episodeNodes().at(-1);
  const fields = el('div', { class: 'fields' });
  const node = el('fieldset', { class: 'record episode' },
    el('legend', {}, el('span', { class: 'title' }),
       el('button', { type: 'button', class: 'small remove-episode', text: 'Remove',
                      title: 'Remove this episode',
                      onclick: () => { node.remove(); renumberEpisodes(); } })),
    fields, el('ul', { class: 'errors' }));
  const index = episodeNodes().length;
  for (const field of state.mode.InputEpisodeFields) fields.append(makeField(field, `e${index}-${field.Name}`));
  $('episodes').append(node);
  fillRecord(node, values || (previous ? copiedValues(previous) : null));
  renumberEpisodes();
  return node;
}

function buildForm(mode) {
  state.mode = mode;
  $('method').value = mode.Name;
  $('method-description').textContent = mode.Description;
  const spellFields = $('spell-fields');
  spellFields.replaceChildren(...mode.InputSpellFields.map((field) => makeField(field, `s-${field.Name}`)));
  fillRecord($('spell'), null);
  $('episodes').replaceChildren();
  clearResult();
}

function buildRequest() {
  const spell = readRecord($('spell'));
  spell.Episodes = episodeNodes().map(readRecord);
  return { Group: state.mode.Name, Spell: spell };
}

// ---- The JSON tab: a pasted request fills the form --------------------------------------

function fillFromRequest(text) {
  let request;
  try {
    request = JSON.parse(text);
  } catch (e) {
    throw new Error(`not valid JSON: ${e.message}`);
  }
  if (!request || typeof request !== 'object' || Array.isArray(request)) throw new Error('the request is not a JSON object');
  const mode = state.modes.get(request.Group);
  if (!mode) throw new Error(`"Group" must name one of the methods: ${[...state.modes.keys()].join(', ')}`);
  const spell = request.Spell && typeof request.Spell === 'object' ? request.Spell : {};
  const episodes = Array.isArray(spell.Episodes) ? spell.Episodes : [];
  const left = [];
  for (const key of Object.keys(request)) if (key !== 'Group' && key !== 'Spell') left.push(key);
  const spellNames = new Set(mode.InputSpellFields.map((f) => f.Name));
  for (const key of Object.keys(spell)) if (key !== 'Episodes' && !spellNames.has(key)) left.push(`Spell.${key}`);
  const episodeNames = new Set(mode.InputEpisodeFields.map((f) => f.Name));
  episodes.forEach((episode, i) => {
    for (const key of Object.keys(episode || {})) if (!episodeNames.has(key)) left.push(`episode ${i + 1} ${key}`);
  });

  buildForm(mode);
  fillRecord($('spell'), spell);
  const kept = episodes.slice(0, mode.MaxEpisodes);
  for (const episode of kept) addEpisode(episode || {});
  if (!kept.length) addEpisode();
  const notes = [];
  if (episodes.length > kept.length) notes.push(`only the first ${kept.length} episode(s) fit ${mode.Name}`);
  if (left.length) notes.push(`not in the form, left out: ${left.join(', ')}`);
  return notes.join('; ');
}

function showTab(name) {
  for (const button of document.querySelectorAll('.tabs button')) {
    button.setAttribute('aria-selected', String(button.dataset.tab === name));
  }
  $('tab-form').hidden = name !== 'form';
  $('tab-json').hidden = name !== 'json';
  if (name === 'json' && !state.requestEdited && state.mode) {
    $('json-request').value = JSON.stringify(buildRequest(), null, 2);
  }
}

// ---- Results ----------------------------------------------------------------------------

function clearResult() {
  $('result').replaceChildren();
  $('impact-of-codes').replaceChildren();
  $('trace').replaceChildren();
  for (const node of document.querySelectorAll('.drives, .drives-not')) node.classList.remove('drives', 'drives-not');
  $('spell-errors').replaceChildren();
  for (const node of document.querySelectorAll('.has-error')) node.classList.remove('has-error');
  for (const list of document.querySelectorAll('.field ul.errors, fieldset.record > ul.errors')) list.replaceChildren();
  setStatus('');
}

function setStatus(text, isError) {
  $('status').textContent = text;
  $('status').className = isError ? 'error' : '';
}

function errorText(error, withField) {
  let text = '';
  if (withField) text += `${error.Field} `;
  if (error.Index !== undefined && error.Index !== '') text += `item ${+error.Index + 1} `;
  if (error.Value) text += `"${error.Value}" `;
  text += error.Message || '';
  if (error.Section) text += ` (${error.Section})`;
  return text.trim();
}

// Puts `error` next to the field of `container` it names; false when it names none.
function attachError(container, error) {
  const node = fieldNodes(container).find((n) => n.dataset.field === error.Field);
  if (!node) return false;
  node.classList.add('has-error');
  if (isList(node.schemaField) && error.Index !== '' && error.Index !== undefined) {
    const item = node.querySelectorAll('.list-item')[+error.Index];
    if (item) item.classList.add('has-error');
  }
  node.querySelector(':scope > ul.errors').append(el('li', { class: 'field-error', text: errorText(error, false) }));
  return true;
}

function placeErrors(container, errors) {
  for (const error of errors || []) {
    if (!attachError(container, error)) {
      container.querySelector(':scope > ul.errors').append(el('li', { text: errorText(error, true) }));
    }
  }
}

const isErrorHrg = (hrg) => typeof hrg === 'string' && hrg.startsWith('U');

function outputTable(record, fields) {
  const table = el('table');
  for (const field of fields) {
    if (['Id', 'Errors', 'HRG'].includes(field.Name) || !(field.Name in record)) continue;
    const value = record[field.Name];
    table.append(el('tr', {}, el('td', { text: field.Name }),
      el('td', { text: Array.isArray(value) ? (value.length ? value.join(', ') : '(none)') : value })));
  }
  return table.rows.length ? table : null;
}

// The descriptions the last explained document gave its HRGs ("HRGDescriptions").
let hrgDescriptions = {};
const describeHrg = (hrg) => (typeof hrg === 'string' && hrgDescriptions[hrg]) || '';

function card(title, record, fields) {
  const success = record.Success === true;
  const node = el('div', { class: 'card' },
    el('h3', {}, title, ' ', el('span', { class: `badge ${success ? 'good' : 'bad'}`, text: success ? 'valid' : 'not valid' })));
  if ('HRG' in record) node.append(el('div', { class: `hrg${isErrorHrg(record.HRG) ? ' error-hrg' : ''}`, text: record.HRG }));
  if (describeHrg(record.HRG)) node.append(el('div', { class: 'hrg-description', text: describeHrg(record.HRG) }));
  const table = outputTable(record, fields);
  if (table) node.append(table);
  if (record.Errors && record.Errors.length) {
    node.append(el('ul', { class: 'errors' }, ...record.Errors.map((e) => el('li', { text: errorText(e, true) }))));
  }
  return node;
}

function renderResult(response) {
  const mode = state.mode;
  const result = $('result');
  result.replaceChildren(el('h2', { text: 'Result' }));
  const success = response.Success === true;
  result.append(el('div', { class: 'summary' },
    el('span', { class: `badge ${success ? 'good' : 'bad'}`, text: success ? 'Success' : 'Not successful' }),
    response.Id !== undefined ? el('span', { text: `Spell ${response.Id}` }) : null));
  placeErrors($('spell'), response.Errors);
  const cards = el('div', { class: 'cards' });
  if (!mode.HideSpellOutput || (response.Errors && response.Errors.length)) {
    cards.append(card(`Spell${response.Id ? ' ' + response.Id : ''}`, response, mode.OutputSpellFields));
  }
  const forms = episodeNodes();
  (response.Episodes || []).forEach((episode, i) => {
    if (forms[i]) placeErrors(forms[i], episode.Errors);
    cards.append(card(`Episode ${i + 1}${episode.Id ? ' · ' + episode.Id : ''}`, episode, mode.OutputEpisodeFields));
  });
  result.append(cards);
}

// ---- The explain trace as a tree --------------------------------------------------------

const show = (value) => value === null || value === undefined ? '(absent)'
  : Array.isArray(value) ? `[${value.join(', ')}]` : `"${value}"`;

// The lookup that chose `hrg`: the last one in the record whose chosen entry gave it.
function findDecision(events, hrg) {
  let found = null;
  const walk = (list) => {
    for (const event of list || []) {
      if (event.Event === 'Lookup' && event.Chosen && (hrg === undefined || event.Chosen.HRG === hrg)) found = event;
      if (event.Events) walk(event.Events);
    }
  };
  walk(events);
  if (!found) return null;
  let gate = null;
  let entry = null;
  for (const group of found.Groups || []) {
    if (!group.Held) continue;
    entry = (group.Entries || []).find((e) => e.Held && e.HRG === found.Chosen.HRG);
    if (entry) { gate = group; break; }
  }
  return { lookup: found, gate, entry };
}

function leaf(text, cls) {
  return el('div', { class: `leaf${cls ? ' ' + cls : ''}`, text });
}

function branch(summary, children, cls) {
  const node = el('details', { class: cls || null }, el('summary', {}, summary));
  for (const child of children) node.append(child);
  return node;
}

// The conditions of a rule tried, one line each: its definition as loaded and what it found.
// A rule that is only "true" says nothing its name does not.
function conditionLeaves(conditions) {
  if (!conditions || (conditions.length === 1 && conditions[0].Type === 'True')) return [];
  return conditions.map((c) => c.Held === null
    ? leaf(`· ${c.Text}: not tried`, 'condition untried')
    : leaf(`${c.Held ? '✓' : '✗'} ${c.Text}: ${c.Because}`, `condition ${c.Held ? 'held' : 'failed'}`));
}

function renderLookup(event, decision) {
  const position = event.Position >= 0 ? ` item ${event.Position + 1}` : '';
  const outcome = event.Chosen ? `→ ${event.Chosen.HRG}${event.Chosen.SecondCode ? ' / ' + event.Chosen.SecondCode : ''}`
    : event.Found ? '→ none held' : '(not a trigger)';
  const decisive = decision && decision.lookup === event;
  const groups = (event.Groups || []).map((group) => {
    const entries = [];
    for (const entry of group.Entries || []) {
      const node = leaf(`rule ${entry.Rule || '(none)'} → ${entry.HRG} ${entry.Held ? 'held' : 'failed'}`,
                        `${entry.Held ? 'held' : 'failed'}${decisive && decision.entry === entry ? ' decisive' : ''}`);
      if (describeHrg(entry.HRG)) node.title = `${entry.HRG}: ${describeHrg(entry.HRG)}`;
      entries.push(node, ...conditionLeaves(entry.Conditions));
    }
    return branch(`gate ${group.Gate || '(none)'} ${group.Held ? 'held' : 'failed'}`,
                  [...conditionLeaves(group.GateConditions), ...entries], group.Held ? 'held' : 'failed');
  });
  return branch(`lookup ${event.Stage} ${event.Field} = "${event.Value}"${position} ${outcome}`, groups,
                decisive ? 'decisive' : null);
}

function renderEvent(event, decision) {
  const target = event.Target ? ` (in ${event.Target})` : '';
  switch (event.Event) {
    case 'Stage':
      return branch(`stage ${event.Name}${target}`, (event.Events || []).map((e) => renderEvent(e, decision)));
    case 'Lookup':
      return renderLookup(event, decision);
    case 'Write':
      return leaf(`${event.Op} ${event.Item}: ${show(event.Old)} → ${show(event.New)}${target}`);
    case 'Error': {
      const where = [event.Step, event.List ? `list ${event.List}` : ''].filter(Boolean).join(', ');
      return leaf(`error ${errorText(event, true)}${where ? ' — ' + where : ''}${target}`, 'trace-error');
    }
    case 'ErrorRemoved':
      return leaf(`error removed: ${errorText(event, true)}${target}`, 'failed');
    case 'Choice': {
      const among = (event.Candidates || []).map((c) => `${c.Item} ${show(c.HRG)}`).join(', ');
      return branch(`choose among ${among}${target}`,
        [leaf(`${event.Chosen ? '→ ' + event.Chosen : 'no choice'} (${event.Rule}): ${event.Reason}`, 'choice-reason')],
        'choice');
    }
    default:
      return leaf(JSON.stringify(event));
  }
}

function renderTrace(trace, response) {
  const section = $('trace');
  section.replaceChildren(el('h2', { text: 'Explain' }));
  const tree = el('div', { class: 'tree' });
  for (const record of trace || []) {
    const isSpell = record.Record === 'spell';
    const output = isSpell ? response : (response.Episodes || [])[record.Index] || {};
    const decision = findDecision(record.Events, output.HRG);
    const title = isSpell ? `Spell${record.Id ? ' ' + record.Id : ''}`
      : `Episode ${record.Index + 1}${record.Id ? ' · ' + record.Id : ''}`;
    let text;
    if (output.Success === false) {
      // Its errors, not a rule, decided the record's HRG.
      const errors = (output.Errors || []).map((e) => errorText(e, true));
      text = `not valid: ${errors.length ? errors.join('; ') : 'the response gives no errors'}`;
    } else if (decision) {
      const { lookup, gate, entry } = decision;
      text = `${lookup.Chosen.HRG} decided by rule ${entry && entry.Rule ? entry.Rule : '(none)'}` +
        `${gate && gate.Gate ? ` (gate ${gate.Gate})` : ''} at ${lookup.Stage} ${lookup.Field} = "${lookup.Value}"`;
    } else {
      text = output.HRG ? `${output.HRG}: no trigger entry chose it` : 'no trigger entry was chosen';
    }
    const described = describeHrg(output.HRG);
    const node = branch(`${title}${output.HRG ? ' → ' + output.HRG : ''}${described ? ' · ' + described : ''}`,
      [el('div', { class: `decision${output.Success === false ? ' invalid' : ''}`, text }),
       ...(record.Events || []).map((e) => renderEvent(e, decision))]);
    node.open = true;
    node.classList.add('trace-record');
    tree.append(node);
  }
  section.append(tree);
  // The road to each deciding rule is opened; the rest stays folded.
  for (const node of tree.querySelectorAll('.decisive')) {
    for (let up = node; up && up !== tree; up = up.parentElement) if (up.tagName === 'DETAILS') up.open = true;
  }
}

// ---- The impact of each code ------------------------------------------------------------

// The form's input of the value at `index` of the list `item` of episode `episode`, counted
// as the request counts them: empty items are not sent.
function listInput(episode, item, index) {
  const node = episodeNodes()[episode];
  const field = node && fieldNodes(node).find((n) => n.dataset.field === item);
  if (!field) return null;
  const sent = [...field.querySelectorAll('.list-item input')].filter((input) => inputValue(input) !== '');
  return sent[index] || null;
}

function resultText(result) {
  return `${result.HRG || '(no HRG)'}${result.Flag ? ' flag ' + result.Flag : ''}${result.Valid ? '' : ' (invalid)'}`;
}

function renderImpact(impact) {
  const section = $('impact-of-codes');
  section.replaceChildren(el('h2', { text: 'Impact of each code' }));
  if (!impact) return;
  if (!impact.Computed) {
    section.append(el('p', { class: 'impact-summary error', text: `Not computed: ${impact.Reason}` }));
    return;
  }
  const lists = impact.Lists.join(', ');
  section.append(el('p', { class: 'impact-summary', text: !impact.Lists.length
    ? 'This method reads no list of codes: there is none to take out.'
    : `${impact.Codes} code${impact.Codes === 1 ? '' : 's'} of ${lists}, each blanked in its place and the record ` +
      `grouped again: ${impact.Changed ? impact.Changed + ' change' + (impact.Changed === 1 ? 's' : '') : 'none changes'} the result.` }));
  for (const episode of impact.Episodes) {
    if (!episode.Codes.length) continue;
    const table = el('table', { class: 'impact' },
      el('caption', { text: `Episode ${episode.Index + 1}${episode.Id ? ' · ' + episode.Id : ''}: ${resultText(episode)}` }),
      el('tr', {}, el('th', { text: 'Code' }), el('th', { text: 'Without it' })));
    for (const code of episode.Codes) {
      const state = code.Error ? 'failed' : code.Changed ? 'changes' : 'no-change';
      const effect = el('td', { text: code.Effect });
      for (const error of code.NewErrors) {
        // Position counts as the Errors column does; errorText counts from the library's index.
        const shown = { ...error, Index: error.Position === undefined ? '' : error.Position - 1 };
        effect.append(el('div', { class: 'new-error',
          text: `new error: ${errorText(shown, true)}${error.Record === 'spell' ? ' (spell)' : ''}` }));
      }
      table.append(el('tr', { class: `impact-code ${state}` },
        el('td', { text: `${code.Column || code.Item + ' ' + code.Position} ${code.Code}` }), effect));
      const input = listInput(episode.Index, code.Item, code.Index);
      if (input) {
        input.classList.add(code.Changed ? 'drives' : 'drives-not');
        input.title = `Without ${code.Code}: ${code.Effect}`;
      }
    }
    section.append(table);
  }
  if (impact.Spell) section.append(el('p', { class: 'muted', text: `Spell: ${resultText(impact.Spell)}` }));
}

// ---- Talking to the server ----------------------------------------------------------------

// Posts `body` to the API path `path`: the HTTP answer and its document (null when it is not
// JSON), or throws when the server does not answer.
async function post(path, body) {
  const res = await fetch(path, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body });
  const text = await res.text();
  let doc = null;
  try { doc = JSON.parse(text); } catch (e) { /* shown raw */ }
  return { res, text, doc };
}

const WORKING = { group: 'grouping…', explain: 'explaining…', impact: 'grouping without each code…' };

async function send(kind) {
  if (!state.mode) return;
  clearResult();
  let body = JSON.stringify(buildRequest());
  setStatus(WORKING[kind]);
  let answer;
  try {
    // The values cleaned by the server, with the code velmar group cleans extracts with.
    if ($('normalise').checked) {
      const cleaned = await post('/api/normalise', body);
      if (!cleaned.res.ok || !cleaned.doc) {
        const message = cleaned.doc && cleaned.doc.Error ? cleaned.doc.Error : `HTTP ${cleaned.res.status}`;
        setStatus(`the values could not be cleaned: ${message}`, true);
        return;
      }
      const text = JSON.stringify(cleaned.doc);
      // The form shows what is sent, so that every error stands by the value it concerns.
      if (text !== body) {
        fillFromRequest(text);
        clearResult();
        setStatus(WORKING[kind]);
      }
      body = text;
    }
    if (!state.requestEdited) $('json-request').value = JSON.stringify(JSON.parse(body), null, 2);
    answer = await post(kind === 'impact' ? '/api/explain?impact=1' : `/api/${kind}`, body);
  } catch (e) {
    setStatus(`the server did not answer: ${e.message}`, true);
    return;
  }
  const { res, text, doc } = answer;
  $('json-response').textContent = `HTTP ${res.status}\n${doc ? JSON.stringify(doc, null, 2) : text}`;
  if (!res.ok || !doc) {
    const message = doc && doc.Error ? doc.Error : `HTTP ${res.status}`;
    setStatus(message, true);
    if (kind !== 'group') $('trace').replaceChildren(el('p', { class: 'trace-unavailable', text: message }));
    return;
  }
  setStatus('');
  if (kind !== 'group') {
    hrgDescriptions = doc.HRGDescriptions && typeof doc.HRGDescriptions === 'object' ? doc.HRGDescriptions : {};
    const response = typeof doc.Response === 'string' ? JSON.parse(doc.Response) : doc.Response;
    renderResult(response || {});
    if (kind === 'impact') renderImpact(doc.Impact);
    renderTrace(doc.Trace, response || {});
  } else {
    hrgDescriptions = {};
    renderResult(doc);
  }
}

async function start() {
  for (const button of document.querySelectorAll('.tabs button')) {
    button.addEventListener('click', () => showTab(button.dataset.tab));
  }
  $('json-request').addEventListener('input', () => { state.requestEdited = true; });
  $('fill-form').addEventListener('click', () => {
    const status = $('fill-status');
    try {
      const note = fillFromRequest($('json-request').value);
      state.requestEdited = false;
      status.className = '';
      status.textContent = note ? `form filled; ${note}` : 'form filled';
    } catch (e) {
      status.className = 'error';
      status.textContent = e.message;
    }
  });
  $('method').addEventListener('change', () => {
    buildForm(state.modes.get($('method').value));
    addEpisode();
    state.requestEdited = false;
  });
  $('add-episode').addEventListener('click', () => addEpisode());
  $('group').addEventListener('click', () => send('group'));
  $('explain').addEventListener('click', () => send('explain'));
  $('impact').addEventListener('click', () => send('impact'));

  let schema;
  try {
    const res = await fetch('/api/schema');
    schema = await res.json();
    if (!res.ok) throw new Error(schema.Error || `HTTP ${res.status}`);
  } catch (e) {
    $('library-status').textContent = `no schema: ${e.message}`;
    return;
  }
  const modes = (schema.SpellEpisode && schema.SpellEpisode.Modes) || [];
  for (const mode of modes) {
    state.modes.set(mode.Name, mode);
    $('method').append(el('option', { value: mode.Name, text: `${mode.Name} · ${mode.Description}` }));
  }
  const header = schema.SchemaHeader || {};
  $('library-status').textContent = `schema ${header.Format || ''} ${header.Version || ''}`.trim();
  if (modes.length) {
    buildForm(modes[0]);
    addEpisode();
  }
  document.body.dataset.ready = 'true';
}

start();
