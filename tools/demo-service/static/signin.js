// Sign-in page: hands the session token to the desktop client, as the club's site does.
(() => {
  "use strict";

  const status = document.getElementById("signin-status");
  const desktop = window.QORDesktop;
  if (!desktop) {
    status.textContent = "Open this page in the QOR CLUB desktop app to stay signed in.";
  }
  document.getElementById("signin-form").addEventListener("submit", (event) => {
    event.preventDefault();
    const token = document.getElementById("token").value;
    localStorage.setItem("qor_token", token.trim());
    if (desktop) {
      desktop.setSession(token);
    }
    status.textContent = "Signed in.";
  });
  document.getElementById("signout").addEventListener("click", () => {
    localStorage.removeItem("qor_token");
    if (desktop) {
      desktop.clearSession();
    }
    status.textContent = "Signed out.";
  });
})();
