"use strict";

// The live page: the lists come from the JSON API, their changes from the event stream. Nothing here
// builds markup from text: every value is set with textContent or as a DOM property, so whatever a unit
// announces is shown as characters.
(() => {
  const kFallbackRowHeight = 28;
  const kOverscanRows = 8;
  const kReconnectDelaysMs = [500, 1000, 2000, 5000];
  // Ticks come every second; a stream silent for this long is taken as lost.
  const kStreamSilenceMs = 15000;
  const kTokenNeeded = "Token needed: open the page with ?token=…";

  const token = new URLSearchParams(location.search).get("token");

  const elements = {
    connection: document.getElementById("connection"),
    notice: document.getElementById("notice"),
    scannersSection: document.getElementById("scanners-section"),
    scannersBody: document.querySelector("#scanners tbody"),
    adaptersBody: document.querySelector("#adapters tbody"),
    filter: document.getElementById("filter"),
    counts: document.getElementById("counts"),
    scroll: document.getElementById("unit-scroll"),
    unitHead: document.querySelector("#units thead"),
    unitBody: document.querySelector("#units tbody"),
  };

  // What the page knows, as of the last tick applied.
  const model = {
    fleet: false,
    tick: 0,
    units: new Map(),  // row key -> {unit, order}
    nextOrder: 0,      // rows found later get a higher order
    adapters: [],
    scanners: [],
  };

  const view = {
    filter: "",
    sortColumn: null,  // null: newest found first, missing rows last
    descending: false,
    rows: [],
    rowsStale: true,
    adaptersStale: true,
    scannersStale: true,
    rowHeight: 0,
    frameRequested: false,
  };

  class TokenNeededError extends Error {}

  function apiUrl(path) {
    const url = new URL(path, document.baseURI);
    if (token) url.searchParams.set("token", token);
    return url;
  }

  // The scanners list exists only in the fleet view: elsewhere it answers 404, which means "no list".
  async function fetchList(path, optional) {
    const headers = token ? {Authorization: "Bearer " + token} : {};
    const response = await fetch(apiUrl(path), {headers, cache: "no-store"});
    if (response.status === 401) throw new TokenNeededError();
    if (optional && response.status === 404) return null;
    if (!response.ok) throw new Error(path + " answered " + response.status);
    return response.json();
  }

  // ---- Rows and their keys ----

  function keyPrefix(unit) {
    return model.fleet ? String(unit.scanner) + "\u0000" : "";
  }

  // A missing row belongs to no scanner, in the fleet view too: its identity alone is its key.
  function missingKey(unit) {
    return "missing\u0000" + unit.serialNumber + "\u0000" + unit.unitId;
  }

  // A heard unit is keyed by its address (and scanner); a missing row (an expected unit not heard) by its
  // identity.
  function rowKey(unit) {
    if (unit.missing || unit.unitAddress == null) return missingKey(unit);
    return keyPrefix(unit) + unit.unitAddress;
  }

  function putUnit(unit) {
    const key = rowKey(unit);
    // A missing unit heard again comes back as a heard row, which takes the missing row's place.
    if (!unit.missing) model.units.delete(missingKey(unit));
    const known = model.units.get(key);
    model.units.set(key, {unit, order: known ? known.order : model.nextOrder++});
  }

  function replaceLists(units, adapters, scanners) {
    model.fleet = scanners !== null;
    model.units.clear();
    for (const unit of units.units) putUnit(unit);
    model.adapters = adapters.adapters;
    model.scanners = scanners ? scanners.scanners : [];
    model.tick = Math.max(units.tick, adapters.tick, scanners ? scanners.tick : 0);
    elements.scannersSection.hidden = !model.fleet;
    // The scanner columns belong to the fleet view only.
    if (!model.fleet) {
      for (const column of document.querySelectorAll(".scanner-column")) column.remove();
    }
    invalidate({rows: true, adapters: true, scanners: true});
  }

  // ---- The event stream ----

  let stream = null;
  let streamEpoch = 0;       // a new stream makes the older one's events and answers stale
  let loadEpoch = 0;         // a new load of the lists (after a restart) makes older answers stale
  let buffered = null;       // events held while the lists load
  let listTicks = null;
  let reconnectAttempt = 0;
  let reconnectTimer = 0;
  let silenceTimer = 0;
  let stopped = false;

  function connect() {
    reconnectTimer = 0;
    if (stopped) return;
    const epoch = ++streamEpoch;
    stream = new EventSource(apiUrl("api/events"));
    for (const name of ["units", "removed", "restarted", "adapters", "scanners", "tick"]) {
      stream.addEventListener(name, (event) => onStreamEvent(epoch, name, event.data));
    }
    stream.addEventListener("open", () => {
      reconnectAttempt = 0;
    });
    stream.addEventListener("error", () => onStreamLost(epoch));
    watchSilence(epoch);
    loadLists(epoch);
  }

  async function loadLists(epoch) {
    const load = ++loadEpoch;
    buffered = [];
    try {
      const [units, adapters, scanners] = await Promise.all(
          [fetchList("api/units"), fetchList("api/adapters"), fetchList("api/scanners", true)]);
      if (epoch !== streamEpoch || load !== loadEpoch) return;
      replaceLists(units, adapters, scanners);
      listTicks = {units: units.tick, adapters: adapters.tick, scanners: scanners ? scanners.tick : 0};
      const held = buffered;
      buffered = null;
      for (const [name, payload] of held) {
        if (payload.tick > ticksOfList(name)) applyEvent(name, payload);
      }
      showConnection();
    } catch (error) {
      if (error instanceof TokenNeededError) {
        stop(kTokenNeeded);
      } else if (load === loadEpoch) {
        onStreamLost(epoch);
      }
    }
  }

  // The tick of the list a buffered event would change; an event no newer than it is already there.
  function ticksOfList(name) {
    if (name === "adapters") return listTicks.adapters;
    if (name === "scanners") return listTicks.scanners;
    if (name === "tick") return Infinity;
    return listTicks.units;
  }

  function onStreamEvent(epoch, name, data) {
    if (epoch !== streamEpoch) return;
    watchSilence(epoch);
    let payload;
    try {
      payload = JSON.parse(data);
    } catch {
      return;
    }
    if (buffered) {
      buffered.push([name, payload]);
    } else {
      applyEvent(name, payload);
    }
  }

  function applyEvent(name, payload) {
    model.tick = Math.max(model.tick, payload.tick || 0);
    switch (name) {
      case "units":
        for (const unit of payload.units) putUnit(unit);
        invalidate({rows: true});
        break;
      case "removed":
        for (const unit of payload.units) model.units.delete(rowKey(unit));
        invalidate({rows: true});
        break;
      case "restarted":
        // The lists start afresh: drop every row and load them again, holding the stream meanwhile.
        model.units.clear();
        model.adapters = [];
        invalidate({rows: true, adapters: true});
        loadLists(streamEpoch);
        break;
      case "adapters":
        model.adapters = payload.adapters;
        invalidate({adapters: true, rows: true});
        break;
      case "scanners":
        model.scanners = payload.scanners;
        invalidate({scanners: true});
        break;
      default:
        break;
    }
    showConnection();
  }

  function watchSilence(epoch) {
    clearTimeout(silenceTimer);
    silenceTimer = setTimeout(() => onStreamLost(epoch), kStreamSilenceMs);
  }

  // The stream went (server restarted, network lost, proxy timeout): start again from the lists, since
  // events were missed meanwhile.
  function onStreamLost(epoch) {
    if (epoch !== streamEpoch || stopped) return;
    ++streamEpoch;
    closeStream();
    const delay = kReconnectDelaysMs[Math.min(reconnectAttempt++, kReconnectDelaysMs.length - 1)];
    elements.connection.textContent = "reconnecting…";
    elements.connection.className = "connection lost";
    reconnectTimer = setTimeout(connect, delay);
  }

  function closeStream() {
    clearTimeout(silenceTimer);
    if (stream) stream.close();
    stream = null;
  }

  function stop(message) {
    stopped = true;
    ++streamEpoch;
    clearTimeout(reconnectTimer);
    closeStream();
    elements.notice.textContent = message;
    elements.notice.hidden = false;
    elements.connection.textContent = "stopped";
    elements.connection.className = "connection lost";
  }

  function showConnection() {
    if (stopped) return;
    elements.connection.textContent = "live · tick " + model.tick;
    elements.connection.className = "connection live";
  }

  // ---- Filter and sort ----

  function colonAddress(address) {
    return address.replaceAll(".", ":");
  }

  function textMatches(value, filter) {
    return value != null && String(value).toLowerCase().includes(filter);
  }

  // As the window's filter: the text (any case), the address from its start (dotted or colon form), the
  // serial number or id; a unit in conflict by any pair heard on its address; in the fleet view also the
  // scanner's name.
  function rowMatches(unit, filter) {
    if (!filter) return true;
    const address = unit.unitAddress || "";
    if (address.startsWith(filter) || colonAddress(address).startsWith(filter)) return true;
    if (textMatches(unit.text, filter) || textMatches(unit.serialNumber, filter) ||
        textMatches(unit.unitId, filter)) {
      return true;
    }
    if (model.fleet && textMatches(unit.scanner, filter)) return true;
    return (unit.units || []).some((pair) => textMatches(pair.text, filter) ||
                                             textMatches(pair.serialNumber, filter) ||
                                             textMatches(pair.unitId, filter));
  }

  function addressNumber(address) {
    if (!address) return -1;
    return address.split(".").reduce((value, octet) => value * 256 + Number(octet), 0);
  }

  // Missing first, then conflict, silent, stale, new, heard: the states that need a look come first.
  function stateRank(unit) {
    if (unit.missing) return 0;
    if (unit.conflict) return 1;
    if (unit.silent) return 2;
    if (unit.stale) return 3;
    if (unit.new) return 4;
    return 5;
  }

  const collator = new Intl.Collator(undefined, {numeric: true, sensitivity: "base"});

  const columnOrder = {
    scanner: (a, b) => collator.compare(String(a.scanner ?? ""), String(b.scanner ?? "")),
    address: (a, b) => addressNumber(a.unitAddress) - addressNumber(b.unitAddress),
    state: (a, b) => stateRank(a) - stateRank(b),
    text: (a, b) => collator.compare(a.text ?? "", b.text ?? ""),
    serial: (a, b) => a.serialNumber - b.serialNumber,
    id: (a, b) => a.unitId - b.unitId,
    firstHeard: (a, b) => compareTimes(a.firstHeard, b.firstHeard),
    lastHeard: (a, b) => compareTimes(a.lastHeard, b.lastHeard),
    announcements: (a, b) => a.announcements - b.announcements,
    adapters: (a, b) => (a.adapters || []).length - (b.adapters || []).length ||
                        ((a.adapters || [])[0] ?? -1) - ((b.adapters || [])[0] ?? -1),
  };

  function compareTimes(a, b) {
    return (a ? Date.parse(a) : -Infinity) - (b ? Date.parse(b) : -Infinity) || 0;
  }

  // Newest found on top, missing rows below the heard ones.
  function defaultOrder(a, b) {
    return (a.unit.missing ? 1 : 0) - (b.unit.missing ? 1 : 0) || b.order - a.order;
  }

  function visibleRows() {
    if (!view.rowsStale) return view.rows;
    const rows = [];
    for (const entry of model.units.values()) {
      if (rowMatches(entry.unit, view.filter)) rows.push(entry);
    }
    const byColumn = view.sortColumn ? columnOrder[view.sortColumn] : null;
    const direction = view.descending ? -1 : 1;
    rows.sort(byColumn ? (a, b) => direction * byColumn(a.unit, b.unit) || defaultOrder(a, b) : defaultOrder);
    view.rows = rows;
    view.rowsStale = false;
    return rows;
  }

  function sortBy(column) {
    if (view.sortColumn === column) {
      view.descending = !view.descending;
    } else {
      view.sortColumn = column;
      view.descending = false;
    }
    for (const button of elements.unitHead.querySelectorAll("button[data-sort]")) {
      const header = button.parentElement;
      if (button.dataset.sort === view.sortColumn) {
        header.setAttribute("aria-sort", view.descending ? "descending" : "ascending");
      } else {
        header.removeAttribute("aria-sort");
      }
    }
    invalidate({rows: true});
  }

  // ---- Painting, once per animation frame ----

  function invalidate(what) {
    if (what.rows) view.rowsStale = true;
    if (what.adapters) view.adaptersStale = true;
    if (what.scanners) view.scannersStale = true;
    if (!view.frameRequested) {
      view.frameRequested = true;
      requestAnimationFrame(paint);
    }
  }

  function paint() {
    view.frameRequested = false;
    if (view.adaptersStale) paintAdapters();
    if (view.scannersStale) paintScanners();
    paintUnits();
    paintCounts();
  }

  function cell(row, text, className) {
    const td = row.insertCell();
    if (text != null) td.textContent = text;
    if (className) td.className = className;
    return td;
  }

  function swatch(colour, label) {
    const span = document.createElement("span");
    span.className = "swatch";
    if (/^#[0-9a-fA-F]{6}$/.test(colour || "")) span.style.backgroundColor = colour;
    if (label != null) span.textContent = label;
    return span;
  }

  function adapterStatus(adapter) {
    if (adapter.gone) return "✖ gone";
    if (adapter.skipped) return "⊘ skipped (" + adapter.statusText + ")";
    return (adapter.statusText === "Up" ? "● " : "✖ ") + adapter.statusText;
  }

  function paintAdapters() {
    view.adaptersStale = false;
    const rows = document.createDocumentFragment();
    for (const adapter of model.adapters) {
      const row = document.createElement("tr");
      if (model.fleet) cell(row, adapter.scanner);
      cell(row).append(swatch(adapter.marker));
      cell(row, adapter.address);
      cell(row, adapter.description);
      cell(row, adapterStatus(adapter), adapter.statusText === "Up" && !adapter.gone ? "" : "attention");
      cell(row, adapter.announcements, "number");
      cell(row, adapter.dropped, "number");
      rows.append(row);
    }
    elements.adaptersBody.replaceChildren(rows);
  }

  function countsText(units, silent, conflict, missing) {
    let text = units + (units === 1 ? " unit, " : " units, ") + silent + " silent, " + conflict + " in conflict";
    if (missing) text += ", " + missing + " missing";
    return text;
  }

  function paintScanners() {
    view.scannersStale = false;
    const rows = document.createDocumentFragment();
    for (const scanner of model.scanners) {
      const row = document.createElement("tr");
      cell(row, scanner.scanner);
      const online = scanner.state === "online";
      const state = (online ? "● online" : "○ offline") + (scanner.clash ? " ⚠ two instances" : "");
      cell(row, state, online && !scanner.clash ? "" : "attention");
      cell(row, shortTime(scanner.runStarted)).title = scanner.runStarted || "";
      cell(row, countsText(scanner.units, scanner.silent, scanner.conflict, 0));
      rows.append(row);
    }
    elements.scannersBody.replaceChildren(rows);
  }

  function paintCounts() {
    let units = 0, silent = 0, conflict = 0, missing = 0;
    for (const {unit} of model.units.values()) {
      if (unit.missing) {
        ++missing;
        continue;
      }
      ++units;
      if (unit.silent) ++silent;
      if (unit.conflict) ++conflict;
    }
    let text = countsText(units, silent, conflict, missing);
    if (view.filter) text = view.rows.length + " shown of " + text;
    elements.counts.textContent = text;
  }

  // "2024-05-06T14:03:07.012+02:00" as "2024-05-06 14:03:07" in the scanner's local time, or as
  // "14:03:07" on the day the page shows it; the whole time is the cell's tooltip.
  function shortTime(iso) {
    if (!iso) return "";
    const [date, time] = iso.split("T");
    const clock = (time || "").replace(/\.\d+/, "").replace(/(Z|[+-]\d\d:\d\d)$/, "");
    return date === today() ? clock : date + " " + clock;
  }

  function today() {
    const now = new Date();
    return now.getFullYear() + "-" + String(now.getMonth() + 1).padStart(2, "0") + "-" +
           String(now.getDate()).padStart(2, "0");
  }

  const kStates = [
    ["missing", "✖ missing"],
    ["conflict", "⚠ conflict"],
    ["silent", "◌ silent"],
    ["stale", "⧗ stale"],
    ["new", "★ new"],
  ];

  function stateCell(row, unit) {
    const td = cell(row);
    for (const [field, label] of kStates) {
      if (!unit[field]) continue;
      const span = document.createElement("span");
      span.className = "state state-" + field;
      span.textContent = label;
      td.append(span);
    }
    if (!td.firstChild) {
      const span = document.createElement("span");
      span.className = "state state-heard";
      span.textContent = "● heard";
      td.append(span);
    }
  }

  function adapterOf(unit, index) {
    return model.adapters.find((adapter) => adapter.index === index &&
                                            (!model.fleet || adapter.scanner === unit.scanner));
  }

  const kDottedAddress = /^\d{1,3}(\.\d{1,3}){3}$/;

  function addressCell(row, unit) {
    const td = cell(row, null, "address");
    const address = unit.unitAddress;
    if (!address) return;
    if (kDottedAddress.test(address)) {
      const link = document.createElement("a");
      link.href = "http://" + address + "/";
      link.target = "_blank";
      link.rel = "noopener noreferrer";
      link.textContent = address;
      link.dataset.role = "link";
      td.append(link);
    } else {
      td.append(address);
    }
    const copy = document.createElement("button");
    copy.type = "button";
    copy.className = "copy";
    copy.textContent = "Copy";
    copy.setAttribute("aria-label", "Copy address " + address);
    copy.dataset.role = "copy";
    td.append(copy);
  }

  function unitRow(entry, key) {
    const unit = entry.unit;
    const row = document.createElement("tr");
    row.className = "unit";
    row.dataset.key = key;
    if (unit.unitAddress) row.dataset.address = unit.unitAddress;
    if (model.fleet) cell(row, unit.scanner);
    addressCell(row, unit);
    stateCell(row, unit);
    const pairs = unit.conflict && unit.units ? unit.units : [];
    const text = cell(row, unit.text, "text");
    if (pairs.length > 1) {
      text.textContent += " +" + (pairs.length - 1);
      text.title = pairs.map((pair) => "serial " + pair.serialNumber + " id " + pair.unitId + ": " + pair.text)
                       .join("\n");
    } else {
      text.title = unit.text || "";
    }
    cell(row, unit.serialNumber, "number");
    cell(row, unit.unitId, "number");
    cell(row, shortTime(unit.firstHeard)).title = unit.firstHeard || "";
    cell(row, shortTime(unit.lastHeard)).title = unit.lastHeard || "";
    cell(row, unit.announcements, "number");
    const adapters = cell(row, null, "adapters");
    for (const index of unit.adapters || []) {
      const adapter = adapterOf(unit, index);
      const mark = swatch(adapter && adapter.marker, String(index));
      if (adapter) mark.title = adapter.address + " " + adapter.description;
      adapters.append(mark);
    }
    return row;
  }

  function spacerRow(height) {
    const row = document.createElement("tr");
    row.className = "spacer";
    row.setAttribute("aria-hidden", "true");
    const td = cell(row);
    td.colSpan = elements.unitHead.rows[0].cells.length;
    td.style.height = height + "px";
    return row;
  }

  // Only the rows in sight (and a few either side) exist; spacers above and below keep the scroll height
  // of the whole list, so 10,000 units cost no more to paint than 40.
  function paintUnits() {
    const rows = visibleRows();
    const rowHeight = view.rowHeight || kFallbackRowHeight;
    const scroller = elements.scroll;
    const first = Math.max(0, Math.min(rows.length, Math.floor(scroller.scrollTop / rowHeight)) - kOverscanRows);
    const last = Math.min(rows.length, first + Math.ceil(scroller.clientHeight / rowHeight) + 2 * kOverscanRows);
    const focus = focusedControl();
    const body = document.createDocumentFragment();
    body.append(spacerRow(first * rowHeight));
    for (let i = first; i < last; ++i) body.append(unitRow(rows[i], rowKey(rows[i].unit)));
    body.append(spacerRow((rows.length - last) * rowHeight));
    elements.unitBody.replaceChildren(body);
    restoreFocus(focus);
    if (!view.rowHeight && last - first > 1) measureRowHeight(last - first);
  }

  function measureRowHeight(count) {
    const rendered = elements.unitBody.rows;
    const top = rendered[1].getBoundingClientRect().top;
    const bottom = rendered[count].getBoundingClientRect().bottom;
    view.rowHeight = (bottom - top) / count;
    if (Math.abs(view.rowHeight - kFallbackRowHeight) > 0.5) invalidate({});
  }

  // Rows are made anew at each paint; the keyboard focus stays on the same control of the same unit.
  function focusedControl() {
    const active = document.activeElement;
    if (!active || !elements.unitBody.contains(active)) return null;
    return {key: active.closest("tr").dataset.key, role: active.dataset.role};
  }

  function restoreFocus(focus) {
    if (!focus) return;
    for (const row of elements.unitBody.rows) {
      if (row.dataset.key !== focus.key) continue;
      const control = row.querySelector('[data-role="' + focus.role + '"]');
      if (control) {
        control.focus({preventScroll: true});
        return;
      }
    }
    elements.scroll.focus({preventScroll: true});
  }

  // ---- Copying an address ----

  async function copyAddress(address) {
    let copied = false;
    if (navigator.clipboard && window.isSecureContext) {
      try {
        await navigator.clipboard.writeText(address);
        copied = true;
      } catch {
        copied = false;
      }
    }
    if (!copied) copied = copyBySelection(address);
    elements.connection.textContent = copied ? "copied " + address : "could not copy " + address;
    setTimeout(showConnection, 1500);
  }

  // Pages not served over HTTPS or from localhost have no clipboard API: copy a selection instead.
  function copyBySelection(text) {
    const active = document.activeElement;
    const holder = document.createElement("textarea");
    holder.value = text;
    holder.readOnly = true;
    holder.className = "offscreen";
    document.body.append(holder);
    holder.select();
    let copied = false;
    try {
      copied = document.execCommand("copy");
    } catch {
      copied = false;
    }
    holder.remove();
    if (active) active.focus({preventScroll: true});
    return copied;
  }

  // ---- Wiring ----

  elements.unitHead.addEventListener("click", (event) => {
    const button = event.target.closest("button[data-sort]");
    if (button) sortBy(button.dataset.sort);
  });
  elements.unitBody.addEventListener("click", (event) => {
    const copy = event.target.closest("button.copy");
    if (copy) copyAddress(copy.closest("tr").dataset.address);
  });
  elements.filter.addEventListener("input", () => {
    view.filter = elements.filter.value.trim().toLowerCase();
    elements.scroll.scrollTop = 0;
    invalidate({rows: true});
  });
  // Tabbing through the rows scrolls the focused one into sight, which paints the rows after it.
  elements.unitBody.addEventListener("focusin", (event) => {
    event.target.closest("tr").scrollIntoView({block: "nearest"});
  });
  elements.scroll.addEventListener("scroll", () => invalidate({}), {passive: true});
  window.addEventListener("resize", () => invalidate({}));

  connect();
})();
