// restart.js: the restart pages poll the server until it is back, then
// open the page named in the body's "data-return" ("data-probe" names the
// probe: "/restart_test", or "/nas_restart_test?uid=<user>").
"use strict";

document.addEventListener("DOMContentLoaded", () => {
  const body = document.body;
  const probe = body.dataset.probe || "/restart_test";
  const target = body.dataset.return || "/";
  const status = document.getElementById("restart_status");
  let tries = 0;
  const poll = () => {
    tries++;
    fetch(probe, { cache: "no-store", credentials: "same-origin" })
      .then((r) => {
        if (r.status === 200) { window.location.replace(target); return; }
        if (status) status.textContent = r.statusText || "Restarting";
        setTimeout(poll, 1000);
      })
      .catch(() => setTimeout(poll, 1000));
    if (status && tries > 1) status.textContent = "Waiting for the server (" + tries + ")";
  };
  setTimeout(poll, 500);
});
