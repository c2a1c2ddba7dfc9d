"use strict";
// The page for browsers. It uses the requests the phone apps make: a folder's XML listing (".dir"),
// pictures through ".thumbnail" and ".large", a plain GET to download, and ranged POSTs to "upload/".
// Every name from the share is put into the page as text, never as markup.
(function () {
  const PART_SIZE = 4 * 1024 * 1024;  // bytes per upload part
  const MAX_TRIES = 8;                 // sends of one part whose connection keeps dropping
  const PICTURE = /\.(jpe?g|png|gif|bmp)$/i;  // what a browser shows of what the server scales
  const PSEUDO_FOLDERS = new Set([".thumbnail", ".small", ".large"]);

  const $ = (id) => document.getElementById(id);
  const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: "base" });
  const dateFormat = new Intl.DateTimeFormat(undefined, { dateStyle: "medium", timeStyle: "short" });

  let entries = [];   // the folder's items: { name, folder, size, date }
  let pictures = [];  // the pictures in the order shown, for previous and next
  let shown = -1;     // index in `pictures` of the one in the viewer
  let loadCount = 0;  // the latest listing wins when folders are opened quickly

  function element(tag, className, text) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
  }

  // The folder's address is the page's own path, which always ends in "/".
  function folderPath() {
    return location.pathname.endsWith("/") ? location.pathname : location.pathname + "/";
  }

  // Requests name the origin, never the page's own address: when that holds the user name and password
  // (http://name:password@host/), the browser refuses requests made from it.
  function folderUrl() { return location.origin + folderPath(); }
  function itemUrl(name) { return folderUrl() + encodeURIComponent(name); }
  function derivedUrl(marker, name) { return folderUrl() + marker + "/" + encodeURIComponent(name); }

  function decodeSegment(segment) {
    try { return decodeURIComponent(segment); } catch (e) { return segment; }
  }

  function formatSize(bytes) {
    const units = ["bytes", "KiB", "MiB", "GiB", "TiB"];
    let value = bytes, unit = 0;
    while (value >= 1024 && unit < units.length - 1) { value /= 1024; ++unit; }
    return unit === 0 ? bytes + " bytes" : value.toFixed(value < 10 ? 1 : 0) + " " + units[unit];
  }

  // A listing date counts 100-nanosecond steps since 1601.
  function listingDate(text) {
    const ms = Number(text) / 10000 - 11644473600000;
    return Number.isFinite(ms) ? new Date(ms) : null;
  }

  function setStatus(text, isError) {
    const status = $("status");
    status.textContent = text;
    status.classList.toggle("error", !!isError);
  }

  function plural(count, one, many) { return count + " " + (count === 1 ? one : many); }

  // ---- the folder

  function readListing(text) {
    const xml = new DOMParser().parseFromString(text, "application/xml");
    if (xml.getElementsByTagName("parsererror").length) throw new Error("the listing could not be read");
    const items = [];
    for (const entry of xml.getElementsByTagName("entry")) {
      const field = (name) => {
        const node = entry.getElementsByTagName(name)[0];
        return node ? node.textContent : null;
      };
      const name = field("name");
      const date = field("date");
      if (name === null || (date === null && PSEUDO_FOLDERS.has(name))) continue;
      const folder = (Number(field("attr")) & 1) === 1;
      items.push({ name, folder, size: folder ? 0 : Number(field("size")), date: date === null ? null : listingDate(date) });
    }
    return items;
  }

  async function loadFolder() {
    const ticket = ++loadCount;
    closeViewer();
    renderCrumbs();
    setStatus("Loading…");
    try {
      const response = await fetch(folderUrl() + ".dir", { cache: "no-store" });
      if (!response.ok) throw new Error(response.status === 404 ? "this folder does not exist" : "the server answered " + response.status);
      const items = readListing(await response.text());
      if (ticket !== loadCount) return;
      entries = items;
      render();
    } catch (error) {
      if (ticket !== loadCount) return;
      entries = [];
      render();
      setStatus("The folder could not be shown: " + error.message + ".", true);
    }
  }

  function renderCrumbs() {
    const crumbs = $("crumbs");
    crumbs.replaceChildren();
    const segments = folderPath().split("/").filter((s) => s !== "");
    let path = "/";
    const parts = [{ label: "Shared folder", path }];
    for (const segment of segments) {
      path += segment + "/";
      parts.push({ label: decodeSegment(segment), path });
    }
    parts.forEach((part, i) => {
      if (i > 0) crumbs.append(element("span", "divider", "/"));
      if (i === parts.length - 1) {
        const here = element("span", "here", part.label);
        here.setAttribute("aria-current", "page");
        crumbs.append(here);
      } else {
        const link = element("a", "", part.label);
        link.href = location.origin + part.path;
        crumbs.append(link);
      }
    });
    document.title = parts[parts.length - 1].label + " – Vellumport Server";
  }

  function sorted(items) {
    const byName = (a, b) => collator.compare(a.name, b.name);
    if ($("sort").value !== "date") return items.slice().sort(byName);
    return items.slice().sort((a, b) => ((b.date ? b.date.getTime() : 0) - (a.date ? a.date.getTime() : 0)) || byName(a, b));
  }

  function render() {
    const all = sorted(entries);
    const folders = all.filter((e) => e.folder);
    pictures = all.filter((e) => !e.folder && PICTURE.test(e.name));
    const files = all.filter((e) => !e.folder && !PICTURE.test(e.name));
    $("folders").replaceChildren(...folders.map(folderRow));
    $("pictures").replaceChildren(...pictures.map(pictureTile));
    $("files").replaceChildren(...files.map(fileRow));
    const counts = [];
    if (folders.length) counts.push(plural(folders.length, "folder", "folders"));
    if (pictures.length) counts.push(plural(pictures.length, "picture", "pictures"));
    if (files.length) counts.push(plural(files.length, "file", "files"));
    setStatus(all.length ? plural(all.length, "item", "items") + ": " + counts.join(", ") : "This folder is empty.");
  }

  function dateText(item) { return item.date ? dateFormat.format(item.date) : ""; }

  function folderRow(item) {
    const row = element("li", "row folder-row");
    const link = element("a", "name", item.name);
    link.href = itemUrl(item.name) + "/";
    row.append(element("span", "icon folder"), link, element("span", "size"), element("span", "date", dateText(item)), element("span"));
    return row;
  }

  function fileRow(item) {
    const row = element("li", "row file-row");
    const get = element("a", "get", "Download");
    get.href = itemUrl(item.name);
    get.download = item.name;
    get.setAttribute("aria-label", "Download " + item.name);
    row.append(element("span", "icon"), element("span", "name", item.name), element("span", "size", formatSize(item.size)),
               element("span", "date", dateText(item)), get);
    return row;
  }

  function pictureTile(item, index) {
    const tile = element("li", "tile");
    const link = element("a");
    link.href = derivedUrl(".large", item.name);
    link.title = item.name + "\n" + formatSize(item.size) + (item.date ? "\n" + dateText(item) : "");
    link.dataset.index = String(index);
    const image = element("img");
    image.loading = "lazy";
    image.decoding = "async";
    image.width = 48;
    image.height = 48;
    image.alt = "";
    image.src = derivedUrl(".thumbnail", item.name);
    link.append(image, element("span", "caption", item.name));
    tile.append(link);
    return tile;
  }

  // Folders open inside the page; the address follows, so back and forward work.
  document.addEventListener("click", (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.ctrlKey || event.shiftKey || event.altKey) return;
    const link = event.target.closest("a");
    if (!link) return;
    if (link.dataset.index !== undefined) {
      event.preventDefault();
      openViewer(Number(link.dataset.index));
    } else if ((link.closest("#crumbs") || link.closest(".folder-row")) && link.origin === location.origin) {
      event.preventDefault();
      history.pushState(null, "", link.pathname);
      loadFolder();
    }
  });
  window.addEventListener("popstate", loadFolder);
  $("sort").addEventListener("change", render);

  // ---- the picture viewer

  let returnFocus = null;
  function openViewer(index) {
    if (index < 0 || index >= pictures.length) return;
    if ($("viewer").hidden) returnFocus = document.activeElement;
    shown = index;
    const item = pictures[index];
    const image = $("viewer-image");
    image.src = derivedUrl(".large", item.name);
    image.alt = item.name;
    $("viewer-name").textContent = item.name;
    $("viewer-count").textContent = (index + 1) + " of " + pictures.length;
    $("viewer-original").href = itemUrl(item.name);
    $("viewer-download").href = itemUrl(item.name);
    $("viewer-download").download = item.name;
    $("viewer-previous").disabled = index === 0;
    $("viewer-next").disabled = index === pictures.length - 1;
    $("viewer").hidden = false;
    $("viewer-close").focus();
  }

  function closeViewer() {
    if ($("viewer").hidden) return;
    $("viewer").hidden = true;
    $("viewer-image").removeAttribute("src");
    shown = -1;
    if (returnFocus) returnFocus.focus();
  }

  $("viewer-previous").addEventListener("click", () => openViewer(shown - 1));
  $("viewer-next").addEventListener("click", () => openViewer(shown + 1));
  $("viewer-close").addEventListener("click", closeViewer);
  document.addEventListener("keydown", (event) => {
    if ($("viewer").hidden) return;
    if (event.key === "Escape") closeViewer();
    else if (event.key === "ArrowLeft") openViewer(shown - 1);
    else if (event.key === "ArrowRight") openViewer(shown + 1);
    else return;
    event.preventDefault();
  });
  // A swipe to the side shows the next or previous picture.
  let swipeStart = null;
  $("viewer-image").addEventListener("pointerdown", (event) => { swipeStart = { x: event.clientX, y: event.clientY }; });
  $("viewer-image").addEventListener("pointerup", (event) => {
    if (!swipeStart) return;
    const dx = event.clientX - swipeStart.x, dy = event.clientY - swipeStart.y;
    swipeStart = null;
    if (Math.abs(dx) > 50 && Math.abs(dx) > 2 * Math.abs(dy)) openViewer(shown + (dx < 0 ? 1 : -1));
  });

  // ---- uploads: each file in ranged parts, one after the other, into the folder "upload"

  const uploads = [];  // { file, sent, loaded, state, tries, request, view }
  let running = null;

  function addUploads(files) {
    for (const file of files) {
      const upload = { file, sent: 0, loaded: 0, state: "waiting", tries: 0, request: null, timer: 0 };
      upload.view = uploadView(upload);
      uploads.push(upload);
      $("uploads-list").append(upload.view.row);
    }
    $("uploads").hidden = false;
    $("uploads-close").hidden = true;
    $("uploads-cancel").hidden = false;
    renderUploads();
    startNext();
  }

  function uploadView(upload) {
    const row = element("li", "upload");
    const name = element("span", "name", upload.file.name);
    const state = element("span", "state");
    const cancel = element("button", "", "Cancel");
    cancel.type = "button";
    cancel.setAttribute("aria-label", "Cancel " + upload.file.name);
    cancel.addEventListener("click", () => cancelUpload(upload));
    const bar = element("progress");
    bar.max = Math.max(upload.file.size, 1);
    bar.value = 0;
    bar.setAttribute("aria-label", upload.file.name);
    row.append(name, state, cancel, bar);
    return { row, state, cancel, bar };
  }

  function done(upload) { return upload.sent + upload.loaded; }

  function renderUploads() {
    let total = 0, sent = 0, finished = 0, failed = 0;
    for (const upload of uploads) {
      if (upload.state === "cancelled") continue;
      total += upload.file.size;
      sent += upload.state === "done" ? upload.file.size : done(upload);
      if (upload.state === "done") ++finished;
      if (upload.state === "failed") ++failed;
      const view = upload.view;
      view.bar.value = upload.state === "done" ? view.bar.max : done(upload);
      view.row.classList.toggle("failed", upload.state === "failed");
      view.cancel.hidden = upload.state === "done" || upload.state === "failed";
      view.state.textContent = stateText(upload);
    }
    const counted = uploads.filter((u) => u.state !== "cancelled").length;
    $("uploads-total").max = Math.max(total, 1);
    $("uploads-total").value = sent;
    $("uploads-summary").textContent = finished + " of " + plural(counted, "file", "files") + " uploaded to the folder upload, " +
      formatSize(sent) + " of " + formatSize(total) + (failed ? ", " + failed + " failed" : "");
  }

  function stateText(upload) {
    const size = formatSize(upload.file.size);
    switch (upload.state) {
      case "waiting": return "waiting, " + size;
      case "sending": return formatSize(done(upload)) + " of " + size;
      case "retrying": return "connection lost, trying again (" + upload.tries + ")";
      case "done": return "uploaded, " + size;
      case "cancelled": return "cancelled";
      default: return upload.error;
    }
  }

  function startNext() {
    if (running) return;
    running = uploads.find((u) => u.state === "waiting") || null;
    if (running) {
      running.state = "sending";
      sendPart(running);
      return;
    }
    const busy = uploads.some((u) => u.state === "sending" || u.state === "retrying");
    if (busy) return;
    $("uploads-cancel").hidden = true;
    $("uploads-close").hidden = false;
    if (folderPath() === "/upload/") loadFolder();
  }

  function finish(upload, state, error) {
    upload.state = state;
    upload.error = error;
    upload.loaded = 0;
    upload.request = null;
    if (running === upload) running = null;
    renderUploads();
    startNext();
  }

  // One part, or the whole of an empty file. A part whose connection fails is sent again after a pause:
  // the server keeps the parts that arrived, so only that part is lost.
  function sendPart(upload) {
    const file = upload.file;
    const request = new XMLHttpRequest();
    upload.request = request;
    request.open("POST", location.origin + "/upload/" + encodeURIComponent(file.name));
    let body = file;
    let end = -1;
    if (file.size > 0) {
      end = Math.min(upload.sent + PART_SIZE, file.size) - 1;
      request.setRequestHeader("Range", "bytes=" + upload.sent + "-" + end + ";total=" + file.size);
      body = file.slice(upload.sent, end + 1);
    }
    request.upload.addEventListener("progress", (event) => {
      upload.loaded = event.loaded;
      renderUploads();
    });
    request.addEventListener("load", () => {
      if (upload.request !== request) return;
      if (request.status !== 200) {
        finish(upload, "failed", "not stored: the server answered " + request.status + " " + request.statusText);
        return;
      }
      upload.sent = end + 1;
      upload.loaded = 0;
      upload.tries = 0;
      if (upload.sent >= file.size) finish(upload, "done");
      else { upload.state = "sending"; renderUploads(); sendPart(upload); }
    });
    const retry = () => {
      if (upload.request !== request) return;
      upload.loaded = 0;
      if (++upload.tries >= MAX_TRIES) {
        finish(upload, "failed", "not stored: the connection to the server keeps failing");
        return;
      }
      upload.state = "retrying";
      renderUploads();
      upload.timer = setTimeout(() => {
        if (upload.state !== "retrying") return;
        upload.state = "sending";
        sendPart(upload);
      }, Math.min(500 * 2 ** (upload.tries - 1), 8000));
    };
    request.addEventListener("error", retry);
    request.addEventListener("timeout", retry);
    request.timeout = 300000;
    request.send(body);
  }

  function cancelUpload(upload) {
    if (upload.state === "done" || upload.state === "failed" || upload.state === "cancelled") return;
    clearTimeout(upload.timer);
    const request = upload.request;
    upload.request = null;
    if (request) request.abort();
    finish(upload, "cancelled");
    upload.view.row.remove();
  }

  $("upload-button").addEventListener("click", () => $("upload-input").click());
  $("upload-input").addEventListener("change", (event) => {
    addUploads(Array.from(event.target.files));
    event.target.value = "";
  });
  $("uploads-cancel").addEventListener("click", () => uploads.slice().forEach(cancelUpload));
  $("uploads-close").addEventListener("click", () => {
    uploads.length = 0;
    $("uploads-list").replaceChildren();
    $("uploads").hidden = true;
  });

  // Files dropped anywhere on the page are uploaded.
  let dragDepth = 0;
  const carriesFiles = (event) => event.dataTransfer && Array.from(event.dataTransfer.types).includes("Files");
  document.addEventListener("dragenter", (event) => {
    if (!carriesFiles(event)) return;
    ++dragDepth;
    $("drop-hint").hidden = false;
  });
  document.addEventListener("dragleave", () => {
    if (dragDepth > 0 && --dragDepth === 0) $("drop-hint").hidden = true;
  });
  document.addEventListener("dragover", (event) => {
    if (carriesFiles(event)) event.preventDefault();
  });
  document.addEventListener("drop", (event) => {
    if (!carriesFiles(event)) return;
    event.preventDefault();
    dragDepth = 0;
    $("drop-hint").hidden = true;
    addUploads(Array.from(event.dataTransfer.files));
  });

  loadFolder();
})();
