// Live updates: the server says when something changed; the live part of the page is fetched again.
(function(){
  var live=document.getElementById('live'); if(!live||!window.EventSource) return;
  // A change that comes while the page is being fetched is fetched again after it: the fetch may
  // have read the tables before that change.
  var pending=false, more=false;
  // An operator writing a note (or choosing in a form) keeps the form: the page is fetched again
  // once the note is sent or left empty and the form is left.
  function busy(){ var a=document.activeElement;
    if(a&&live.contains(a)&&/^(INPUT|SELECT|TEXTAREA)$/.test(a.tagName)) return true;
    var n=live.querySelectorAll('input[name=note]');
    for(var i=0;i<n.length;i++) if(n[i].value) return true; return false; }
  function done(){ pending=false; if(more){ more=false; refresh(); } }
  function refresh(){ if(pending){ more=true; return; } pending=true; setTimeout(function again(){
    if(busy()){ setTimeout(again,1000); return; }
    fetch(location.pathname+location.search.replace(/^\?/,'?fragment=1&').replace(/^$/,'?fragment=1'),
          {credentials:'same-origin'}).then(function(r){
      if(r.status===200) return r.text(); if(r.status===401) location.href='/login'; })
    .then(function(t){ if(t!==undefined) live.innerHTML=t; done(); })
    .catch(done); },300); }
  // A stream refused (too many pages open) or cut is opened again a little later, and the page
  // fetched once then, so that nothing that changed meanwhile is missed.
  // Closed when the page is left, so that a page kept for the back button holds no connection
  // (the browser has few to a server) and no stream of the server's.
  var es=null;
  function listen(){ es=new EventSource('/events'); es.addEventListener('change',refresh);
    es.onerror=function(){ if(es.readyState===2){ setTimeout(function(){ refresh(); listen(); },3000); } }; }
  window.addEventListener('pagehide',function(){ if(es) es.close(); });
  window.addEventListener('pageshow',function(e){ if(e.persisted){ refresh(); listen(); } });
  listen();
})();
