#!/usr/bin/env python3
"""Loopback stand-ins for the outside services the edge functions call, for the test backend.

  fake_services.py <port file>

Binds a free loopback port, writes it to <port file> and serves until killed:
- an address provider in the shapes of Google Places' web service (autocomplete and details), with fixed
  Brazilian addresses; an input with "LENTO" answers after 8 s, one with "FALHA" answers 500, a key other
  than "teste" is denied;
- an e-mail relay: POST /email (Bearer "teste") accepts a message (202), a recipient containing "recusa"
  is refused (500); GET /email/mensagens?to=<address> lists what was accepted for that address.
"""
import json
import os
import sys
import threading
import time
import unicodedata
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlparse

CHAVE = "teste"

# place_id -> (main text, secondary text, address components)
ENDERECOS = {
    "fake-paulista-1000": (
        "Avenida Paulista, 1000",
        "Bela Vista, São Paulo - SP, Brasil",
        [
            ("1000", "1000", ["street_number"]),
            ("Avenida Paulista", "Av. Paulista", ["route"]),
            ("Bela Vista", "Bela Vista", ["sublocality_level_1", "sublocality", "political"]),
            ("São Paulo", "São Paulo", ["administrative_area_level_2", "political"]),
            ("São Paulo", "SP", ["administrative_area_level_1", "political"]),
            ("Brasil", "BR", ["country", "political"]),
            ("01310-100", "01310-100", ["postal_code"]),
        ],
    ),
    "fake-xv-novembro-500": (
        "Rua XV de Novembro, 500",
        "Centro, Curitiba - PR, Brasil",
        [
            ("500", "500", ["street_number"]),
            ("Rua XV de Novembro", "R. XV de Novembro", ["route"]),
            ("Centro", "Centro", ["sublocality_level_1", "sublocality", "political"]),
            ("Curitiba", "Curitiba", ["administrative_area_level_2", "political"]),
            ("Paraná", "PR", ["administrative_area_level_1", "political"]),
            ("Brasil", "BR", ["country", "political"]),
            ("80020-310", "80020-310", ["postal_code"]),
        ],
    ),
    "fake-praca-da-se": (
        "Praça da Sé",
        "Sé, São Paulo - SP, Brasil",
        [
            ("Praça da Sé", "Praça da Sé", ["route"]),
            ("Sé", "Sé", ["sublocality_level_1", "sublocality", "political"]),
            ("São Paulo", "São Paulo", ["administrative_area_level_2", "political"]),
            ("São Paulo", "SP", ["administrative_area_level_1", "political"]),
            ("Brasil", "BR", ["country", "political"]),
        ],
    ),
    "fake-copacabana-200": (
        "Avenida Atlântica, 200",
        "Copacabana, Rio de Janeiro - RJ, Brasil",
        [
            ("200", "200", ["street_number"]),
            ("Avenida Atlântica", "Av. Atlântica", ["route"]),
            ("Copacabana", "Copacabana", ["sublocality_level_1", "sublocality", "political"]),
            ("Rio de Janeiro", "Rio de Janeiro", ["administrative_area_level_2", "political"]),
            ("Rio de Janeiro", "RJ", ["administrative_area_level_1", "political"]),
            ("Brasil", "BR", ["country", "political"]),
            ("22010-000", "22010-000", ["postal_code"]),
        ],
    ),
}

mensagens = []
mensagens_lock = threading.Lock()


def sem_acento(texto):
    return "".join(c for c in unicodedata.normalize("NFD", texto) if unicodedata.category(c) != "Mn").lower()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def responder(self, status, corpo):
        dados = json.dumps(corpo, ensure_ascii=False).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json; charset=utf-8")
        self.send_header("Content-Length", str(len(dados)))
        self.end_headers()
        self.wfile.write(dados)

    def do_GET(self):
        url = urlparse(self.path)
        q = {k: v[0] for k, v in parse_qs(url.query).items()}
        if url.path == "/maps/api/place/autocomplete/json":
            entrada = q.get("input", "")
            if "LENTO" in entrada:
                time.sleep(8)
            if "FALHA" in entrada:
                return self.responder(500, {"status": "UNKNOWN_ERROR"})
            if q.get("key") != CHAVE:
                return self.responder(200, {"status": "REQUEST_DENIED", "error_message": "chave invalida"})
            busca = sem_acento(entrada)
            predicoes = [
                {
                    "description": f"{principal} - {secundario}",
                    "place_id": pid,
                    "structured_formatting": {"main_text": principal, "secondary_text": secundario},
                }
                for pid, (principal, secundario, _) in ENDERECOS.items()
                if busca and busca in sem_acento(f"{principal} - {secundario}")
            ]
            return self.responder(200, {"status": "OK" if predicoes else "ZERO_RESULTS", "predictions": predicoes})
        if url.path == "/maps/api/place/details/json":
            if q.get("key") != CHAVE:
                return self.responder(200, {"status": "REQUEST_DENIED", "error_message": "chave invalida"})
            endereco = ENDERECOS.get(q.get("place_id", ""))
            if not endereco:
                return self.responder(200, {"status": "NOT_FOUND"})
            principal, secundario, componentes = endereco
            return self.responder(200, {
                "status": "OK",
                "result": {
                    "formatted_address": f"{principal} - {secundario}",
                    "address_components": [
                        {"long_name": longo, "short_name": curto, "types": tipos}
                        for longo, curto, tipos in componentes
                    ],
                },
            })
        if url.path == "/email/mensagens":
            with mensagens_lock:
                lista = [m for m in mensagens if m.get("to") == q.get("to")]
            return self.responder(200, lista)
        if url.path == "/health":
            return self.responder(200, {"ok": True})
        self.responder(404, {"error": "not found"})

    def do_POST(self):
        url = urlparse(self.path)
        tamanho = int(self.headers.get("Content-Length") or 0)
        corpo = self.rfile.read(tamanho)
        if url.path != "/email":
            return self.responder(404, {"error": "not found"})
        if self.headers.get("Authorization") != f"Bearer {CHAVE}":
            return self.responder(401, {"error": "chave invalida"})
        try:
            mensagem = json.loads(corpo)
        except ValueError:
            return self.responder(400, {"error": "json invalido"})
        destino = mensagem.get("to")
        if isinstance(destino, list):
            destino = destino[0] if destino else ""
        if not isinstance(destino, str) or not destino:
            return self.responder(422, {"error": "destinatario ausente"})
        if "recusa" in destino:
            return self.responder(500, {"error": "relay indisponivel"})
        with mensagens_lock:
            mensagens.append({**mensagem, "to": destino})
        self.responder(202, {"id": f"msg-{len(mensagens)}"})


def main():
    servidor = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    servidor.daemon_threads = True
    with open(sys.argv[1] + ".tmp", "w") as f:
        f.write(str(servidor.server_address[1]))
    os.replace(sys.argv[1] + ".tmp", sys.argv[1])
    servidor.serve_forever()


if __name__ == "__main__":
    main()
