// Live updates: the server says when something changed; the live part of the page is fetched again.
(function(){
  var live=document.getElementById('live'); if(!live||!window.EventSource) return;
  var pending=false;
  function refresh(){ if(pending) return; pending=true; setTimeout(function(){
    fetch(location.pathname+(location.search?location.search+'&':'?')+'fragment=1',{credentials:'same-origin'}).then(function(r){
      if(r.status===200) return r.text(); if(r.status===401) location.href='/login'; })
    .then(function(t){ if(t!==undefined) live.innerHTML=t; pending=false; })
    .catch(function(){ pending=false; }); },300); }
  var es=new EventSource('/events'); es.addEventListener('change',refresh);
})();
